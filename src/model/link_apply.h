#pragma once
// Links as a whole: which channel each channel follows, and the one way a new choice becomes the
// unit's link masks. The link dialog's Set and the command line's link edit both go through
// ApplyLinks, so that a channel that starts to follow always gets its leader's settings first.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "model/unit_control.h"

namespace tessaly {

// For every channel 0..7 the channel of its side that it follows, itself when it follows no one.
using LinkLeaders = std::array<int, kChannels>;

// The leaders the masks describe: a channel follows the last channel before it whose mask holds
// its bit, as the link dialog shows the masks.
LinkLeaders LeadersOf(const LUnitControl& model);

// `now` with channel ch leading exactly the channels of `mask` (a mask over ch's side). The mask
// must hold ch's own bit and no bit of a channel before ch. As in the link dialog's rows, a
// channel ch stops leading follows no one again, and so does a channel that followed one of ch's
// new followers. Nothing, with the reason in `why`, for a mask no leader can have.
std::optional<LinkLeaders> LeadWith(const LinkLeaders& now, int ch, unsigned mask, std::string* why);

// Makes the model's masks describe `leaders`, side by side and leader by leader: each channel whose
// bit is new in its leader's mask is handed to `newFollower` (leader, follower), which copies the
// leader's settings onto it, before the leader's new mask is set (and sent). A leader that followed
// another before is handed over as its own follower. Whether anything changed.
bool ApplyLinks(LUnitControl& model, const LinkLeaders& leaders,
                const std::function<void(int leader, int follower)>& newFollower);

// Copies src's settings onto every member of dst's link group, as the unit's copy command does;
// nothing when src is dst.
void CopyIntoLinkGroup(LUnitControl& model, int src, int dst);

}  // namespace tessaly
