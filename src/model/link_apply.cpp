/*
 * Converts between the link masks held by the model and a flat list that gives each channel's
 * leader. An edit can take the list from LeadersOf, change it with LeadWith and hand it to
 * ApplyLinks, which brings the masks of both sides into line. LeadWith works on a copy, so a
 * refused mask leaves the caller's list as it was.
 */
#include "model/link_apply.h"

namespace tessaly {

namespace {

int SideBase(int ch) {
    return IsInput(ch) ? 0 : kInputs;
}

}  // namespace

LinkLeaders LeadersOf(const LUnitControl& model) {
    LinkLeaders leaders{};
    for (int ch = 0; ch < kChannels; ++ch) {
        const int base = SideBase(ch);
        leaders[static_cast<std::size_t>(ch)] = ch;
        // The channel's own mask is tested last, when j equals its position, so its own bit
        // outranks an earlier leader.
        for (int j = 0; j <= SidePos(ch); ++j)
            if (model.linkMask(base + j) >> SidePos(ch) & 1) leaders[static_cast<std::size_t>(ch)] = base + j;
    }
    return leaders;
}

std::optional<LinkLeaders> LeadWith(const LinkLeaders& now, int ch, unsigned mask, std::string* why) {
    const int base = SideBase(ch), pos = SidePos(ch);
    auto refuse = [why](std::string reason) -> std::optional<LinkLeaders> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (!(mask >> pos & 1)) return refuse("the list must name the channel itself, which leads the others");
    if (mask & ((1u << pos) - 1)) return refuse("a channel can only lead the channels after it");
    LinkLeaders next = now;
    auto at = [&next](int c) -> int& { return next[static_cast<std::size_t>(c)]; };
    at(ch) = ch;
    for (int r = pos + 1; r < kInputs; ++r) {
        const int c = base + r;
        // With leaders {0, 1, 1, 3}, letting 0 lead mask 0b0011 first frees channel 2 from 1 and
        // then gives {0, 0, 2, 3}.
        if (mask >> r & 1) {
            // A new follower can lead no one.
            for (int f = r + 1; f < kInputs; ++f)
                if (at(base + f) == c) at(base + f) = base + f;
            at(c) = ch;
        } else if (at(c) == ch) {
            at(c) = c;
        }
    }
    return next;
}

bool ApplyLinks(LUnitControl& model, const LinkLeaders& leaders,
                const std::function<void(int leader, int follower)>& newFollower) {
    bool changed = false;
    for (int base : {0, kInputs}) {
        for (int j = 0; j < kInputs; ++j) {
            const int leader = base + j;
            unsigned bits = 0;
            // Leaders come before their followers, so the scan can start at j. A follower collects
            // no bits and its mask becomes 0: {0, 0, 2, 3} gives the masks 3, 0, 4, 8.
            for (int k = j; k < kInputs; ++k) {
                if (leaders[static_cast<std::size_t>(base + k)] != leader) continue;
                bits |= 1u << k;
                if (!(model.linkMask(leader) >> k & 1)) {
                    newFollower(leader, base + k);
                    changed = true;
                }
            }
            if (bits != model.linkMask(leader)) {
                model.SetLinkMask(leader, static_cast<std::uint16_t>(bits));
                changed = true;
            }
        }
    }
    return changed;
}

void CopyIntoLinkGroup(LUnitControl& model, int src, int dst) {
    if (src == dst) return;
    // Read once before the loop, so the member list stays fixed even if a copy changes link masks.
    const int group = model.LinkGroup(dst);
    const int base = SideBase(dst);
    for (int k = 0; k < kInputs; ++k)
        if (group >> k & 1) model.CopyChannel(src, base + k);
}

}  // namespace tessaly
