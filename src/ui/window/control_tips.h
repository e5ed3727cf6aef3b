#pragma once
// Tooltips of the window's controls, in the current language: what each control is and for which
// channel (with the user's name of the channel), the range and step of its value, and its keys.
// Written again after each change of language and of the channels' names.

#include <QString>
#include <functional>

class QAbstractButton;
class QWidget;

namespace tessaly {

// The user's name of channel 0..7; empty or the channel's own code ("InA") when it has none.
using ChannelNameOf = std::function<QString(int channel)>;

// Every control at or under `window` that the tips know by its name.
void ApplyControlTips(QWidget* window, const ChannelNameOf& name);

// "Out2" or "Out2 (Bass)": the channel's code and, when the user gave it one, its name.
QString ChannelTitle(int channel, const ChannelNameOf& name);

// The tip of the button of page `tag`: its channel's title for an output page, and its key.
QString PageButtonTip(const QAbstractButton* page, int tag, const ChannelNameOf& name);

}  // namespace tessaly
