// The memory model's constants, grouped by the step they belong to: a value
// that two steps share is written once, and the later step refers to it.
#pragma once

#include <cstdint>

namespace cortexa {

// What an entry and add_association take when not told otherwise. The
// method's text signature prints the macros, so that the two cannot part.
#define CORTEXA_DEFAULT_TIME 0
#define CORTEXA_DEFAULT_SALIENCE 0.5
inline constexpr std::uint64_t kDefaultTime = CORTEXA_DEFAULT_TIME;
inline constexpr float kDefaultSalience = static_cast<float>(CORTEXA_DEFAULT_SALIENCE);
inline constexpr bool kDefaultLandmark = false;

// Weights live in [0, kMaxWeight]: upserts, strengthening and promotion lift
// them at most to it.
inline constexpr float kMaxWeight = 1.0f;

// Upsert (add_association, _upsert_edge): a new entry starts at the given
// weight with this resistance; every upsert, of a new entry too, then adds
// the steps, up to the ceilings.
inline constexpr float kUpsertInitialResistance = 1.0f;
inline constexpr float kUpsertWeightStep = 0.2f;
inline constexpr float kUpsertResistanceStep = 0.1f;
inline constexpr float kUpsertResistanceCeiling = 3.0f;

// Strengthening (strengthen_edge, useful feedback, strong hops of spreading):
// at most once per window of caller time; a strengthening needs more than
// 3600 units since the last.
inline constexpr std::uint64_t kStrengthenWindow = 3601;
inline constexpr float kStrengthenWeightStep = 0.15f;
inline constexpr float kStrengthenResistanceStep = 0.5f;
inline constexpr float kStrengthenResistanceCeiling = 5.0f;

// Promotion (promote_and_strengthen, rescues of spreading): full weight, tier
// back to this, resistance multiplied up to strengthening's ceiling.
inline constexpr std::uint8_t kPromotedTier = 0;
inline constexpr float kPromotionResistanceFactor = 1.5f;

// Decay: each pass takes decay_rate / (max(salience, floor) * resistance)
// from a non-landmark entry's weight, never going below the weight floor.
inline constexpr float kDecaySalienceFloor = 0.1f;
inline constexpr float kDecayWeightFloor = 0.0f;
// A pass that leaves the weight below this raises the latency tier by one,
// up to the ceiling; an entry at weight 0 with the removal tier goes.
inline constexpr float kDecayWeakThreshold = 0.1f;
inline constexpr std::uint8_t kDecayTierCeiling = 10;
inline constexpr std::uint8_t kDecayRemovalTier = 10;

// Feedback: a useless retrieval takes the penalty from both directions, but
// never below the level at which decay starts counting an entry as weak.
inline constexpr float kFeedbackPenalty = 0.05f;
inline constexpr float kFeedbackPenaltyFloor = kDecayWeakThreshold;

// Spreading activation: the starting concepts carry full energy; a hop of at
// least the threshold activates and is strengthened; a weaker hop of at least
// the rescue floor over an entry that decay has found weak in as many passes
// as the rescue tier, two short of removal, rescues the entry: it is
// promoted and walked on from at the rescued energy.
inline constexpr float kSpreadStartingEnergy = 1.0f;
inline constexpr float kSpreadPropagationThreshold = 0.1f;
inline constexpr float kSpreadRescueFloor = 0.05f;
inline constexpr std::uint8_t kSpreadRescueTier = kDecayRemovalTier - 2;
inline constexpr float kSpreadRescuedEnergy = 1.0f;

// Clusters: get_cluster_for_node's fixed weight threshold.
inline constexpr float kNodeClusterWeight = 0.2f;

}  // namespace cortexa
