/*
 * Compares a capture's trigger and probe settings with the probes reported per group, and words
 * the refusals. The trigger side first collects channels without a probe for each definition, then
 * combines A and B, and an empty list means the trigger can fire. The probe side walks the groups
 * in order and returns the first refusal, or none when all pass. Nothing here keeps state or talks
 * to the device, so an answer is only as fresh as the status passed in.
 */
#include "hw/osprey/probe_checks.h"

#include <algorithm>

#include <fmt/format.h>

#include "hw/osprey/settings.h"

namespace quarvel::hw::osprey {

bool group_has_probe(const std::vector<uint8_t>& present, uint32_t channel) {
  const size_t g = channel / kGroupChannels;
  // With 9 channels to a group, channel 10 looks at entry 1. A group beyond the end of the list
  // counts as having no probe.
  return g < present.size() && present[g] == 1;
}

std::vector<uint32_t> probe_less_trigger_channels(const TriggerDef& def, const std::vector<uint8_t>& present) {
  std::vector<uint32_t> out;
  if (auto* e = std::get_if<TriggerDef::Edge>(&def.kind)) {
    if (!group_has_probe(present, e->channel)) out.push_back(e->channel);
  } else if (auto* p = std::get_if<TriggerDef::Pulse>(&def.kind)) {
    if (!group_has_probe(present, p->channel)) out.push_back(p->channel);
  } else if (auto* l = std::get_if<TriggerDef::Logic>(&def.kind)) {
    // One channel with a probe is enough for a logic trigger, so its channels are reported all
    // together or not at all. Numbers above 32 bits count as having no probe and are reported as
    // UINT32_MAX.
    const bool any = std::any_of(l->channels.begin(), l->channels.end(), [&](uint64_t c) {
      return c <= UINT32_MAX && group_has_probe(present, static_cast<uint32_t>(c));
    });
    if (!any)
      for (uint64_t c : l->channels) out.push_back(static_cast<uint32_t>(std::min<uint64_t>(c, UINT32_MAX)));
  } else if (auto* s = std::get_if<TriggerDef::Steps>(&def.kind)) {
    // Steps are stricter: every cell with a condition needs its probe, so a single missing one is
    // reported.
    for (const auto& step : s->steps)
      for (uint32_t i = 0; i < step.cells.size(); ++i)
        if (step.cells[i] != StepCondition::any && !group_has_probe(present, i)) out.push_back(i);
    // Several steps may name the same channel, and unique drops only neighbouring duplicates,
    // hence the sort.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

std::vector<uint32_t> unfireable_trigger_channels(const TriggerSetup& setup, const std::vector<uint8_t>& present) {
  auto a = probe_less_trigger_channels(setup.a, present);
  auto b = probe_less_trigger_channels(setup.b, present);
  // With one definition, or when both are needed, a single blocked one is enough. If both are
  // blocked, only A's channels are returned.
  if (setup.a.is_none() || setup.b.is_none() || setup.combination != TriggerCombination::either)
    return a.empty() ? b : a;
  // Either definition may fire: only when neither can is the capture stuck.
  if (a.empty() || b.empty()) return {};
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string channel_name(uint32_t channel) {
  std::string s = "CH ";
  // Channel 10 becomes CH B2: 10 / 9 = 1 gives B, and 10 % 9 + 1 = 2.
  s += static_cast<char>('A' + channel / kGroupChannels);
  s += std::to_string(channel % kGroupChannels + 1);
  return s;
}

std::string trigger_probe_refusal(const std::vector<uint32_t>& channels) {
  std::string names;
  for (size_t i = 0; i < channels.size(); ++i) {
    if (i) names += ", ";
    names += channel_name(channels[i]);
  }
  const bool one = channels.size() == 1;
  return fmt::format(
      "The trigger can only fire on {}, {} probe is not connected. {} never change, so the capture would stay armed "
      "forever. Connect the missing probe, or point the trigger at a channel whose probe is present.",
      names, one ? "and its" : "and their", one ? "That channel will" : "Those channels will");
}

std::vector<std::string> no_pull_channel_labels(const std::vector<std::string>& pulls, uint32_t slot) {
  std::vector<std::string> out;
  // Slot 1 covers channels 9 to 17. A shorter list ends the loop early, so channels without an
  // entry are not reported.
  for (uint32_t c = slot * kGroupChannels; c < (slot + 1) * kGroupChannels && c < pulls.size(); ++c)
    if (pulls[c] == "none") out.push_back(channel_name(c));
  return out;
}

std::optional<std::string> probe_refusal(const ProbeStatus& status, const std::vector<std::string>& probes,
                                         const std::vector<std::string>& pulls) {
  static constexpr const char* kNames[] = {"Q710", "Q711", "Q712"};
  for (uint32_t g = 0; g < status.codes.size(); ++g) {
    const uint8_t code = status.codes[g];
    const std::string probe = fmt::format("Probe {}", static_cast<char>('A' + g));
    // Must come before the next test, because 255 is also above the highest known code. An empty
    // group is not refused, even if a model is configured for it.
    if (code == kNoProbe) continue;
    // Also keeps the code within kNames, which is indexed by it below.
    if (code > kProbeQ712)
      return fmt::format(
          "{} carries a probe this version of Quarvel does not know. Update Quarvel to use it, or unplug that probe.",
          probe);
    // An empty or absent configured name accepts whichever known probe is plugged in.
    if (g < probes.size() && !probes[g].empty() && probes[g] != kNames[code])
      return fmt::format(
          "{} is configured as a {}, but it carries a {}. Configure it for the probe that is plugged in, or plug in "
          "a {}.",
          probe, probes[g], kNames[code], probes[g]);
    // Only this model is checked for pulls; the refusal names all of the group's channels set to
    // "none" at once.
    if (code == kProbeQ710) {
      auto labels = no_pull_channel_labels(pulls, g);
      if (!labels.empty()) {
        std::string names;
        for (size_t i = 0; i < labels.size(); ++i) names += (i ? ", " : "") + labels[i];
        return fmt::format(
            "{} asked to run with no input pull, which a {} cannot do: one of its two 10 k\xCE\xA9 resistors is "
            "always in circuit. Set those channels to pull up or pull down, or plug in a probe that supports it.",
            names, kNames[kProbeQ710]);
      }
    }
  }
  return std::nullopt;
}

}  // namespace quarvel::hw::osprey
