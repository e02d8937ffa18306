#pragma once

// Both channel panes side by side in a window of their own, as the player pane shows them:
// what the benchmarks of playback and of the change of recording play through.

#include "bus/message_bus.h"
#include "playback/channel_video_pane.h"
#include "bus/playback_state.h"

#include <QHBoxLayout>
#include <QWidget>

#include <memory>

namespace velorina::bench {

struct ChannelPanePair
{
    // Each pane paneWidth x paneHeight; the window is shown (not yet settled).
    ChannelPanePair(int paneWidth, int paneHeight)
    {
        window->setGeometry(0, 0, 2 * paneWidth, paneHeight);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        first = new CFirstChannelVideoPane(MessageBus::Instance(), state, window.get());
        second = new CSecondChannelVideoPane(MessageBus::Instance(), state, window.get());
        layout->addWidget(first);
        layout->addWidget(second);
        window->show();
    }

    PlaybackState state; // outlives the panes
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CFirstChannelVideoPane* first = nullptr;
    CSecondChannelVideoPane* second = nullptr;
};

} // namespace velorina::bench
