#pragma once

// Both channels side by side in a window of their own, as the player pane shows them: what the
// benchmarks of playback and of the change of recording play through.

#include "bus/message_bus.h"
#include "bus/playback_state.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"

#include <QHBoxLayout>
#include <QWidget>

#include <memory>

namespace velorina::bench {

struct ChannelPanePair
{
    // Each view paneWidth x paneHeight; the window is shown (not yet settled).
    ChannelPanePair(int paneWidth, int paneHeight)
    {
        window->setGeometry(0, 0, 2 * paneWidth, paneHeight);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        firstView = new ChannelView(true, window.get());
        secondView = new ChannelView(false, window.get());
        first = std::make_unique<ChannelPlayback>(
            ChannelRole{.channel = 0, .leader = true, .brightnessSlot = 0}, MessageBus::Instance(),
            state, *firstView);
        second = std::make_unique<ChannelPlayback>(
            ChannelRole{.channel = 1, .leader = false, .brightnessSlot = 1}, MessageBus::Instance(),
            state, *secondView);
        layout->addWidget(firstView);
        layout->addWidget(secondView);
        window->show();
    }
    // The channels go before their views, the last made first.
    ~ChannelPanePair()
    {
        second.reset();
        first.reset();
    }
    ChannelPanePair(const ChannelPanePair&) = delete;
    ChannelPanePair& operator=(const ChannelPanePair&) = delete;

    PlaybackState state; // outlives the channels
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ChannelView* firstView = nullptr;  // owned by window
    ChannelView* secondView = nullptr; // owned by window
    std::unique_ptr<ChannelPlayback> first;
    std::unique_ptr<ChannelPlayback> second;
};

} // namespace velorina::bench
