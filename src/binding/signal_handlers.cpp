// Releasing the interpreter lock for file work, and asking it whether to stop.
#include "binding/signal_handlers.hpp"

namespace cortexa::binding {

bool SignalHandlers::resume() {
    if (waiting_) {
        came_ = true;
        return true;
    }
    if (released_ == nullptr) return PyErr_CheckSignals() == 0;
    return released_->with_lock([] { return PyErr_CheckSignals() == 0; });
}

bool SignalHandlers::run_waiting() {
    waiting_ = false;
    if (!came_) return true;
    came_ = false;
    return PyErr_CheckSignals() == 0;
}

}  // namespace cortexa::binding
