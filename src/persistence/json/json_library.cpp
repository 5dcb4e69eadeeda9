// Boost.JSON is used header-only: its compiled parts (error categories,
// values, memory resources) are built here, in this one translation unit.
// Every other file includes only the headers it needs.
#include <boost/json/src.hpp>
