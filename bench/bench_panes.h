#pragma once

// Both channels side by side in a window of their own, as the player pane shows them: what the
// benchmarks of playback and of the change of recording play through.

#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/playback_engine.h"

#include <QHBoxLayout>
#include <QWidget>

#include <memory>

namespace velorina::bench {

struct ChannelPanePair
{
    // Each view paneWidth x paneHeight, its player the engine's; the window is shown (not yet
    // settled).
    ChannelPanePair(PlaybackEngine& engine, int paneWidth, int paneHeight) : engine_(engine)
    {
        window->setGeometry(0, 0, 2 * paneWidth, paneHeight);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        firstView = new ChannelView(true, window.get());
        secondView = new ChannelView(false, window.get());
        first = &engine.AddChannel(ChannelRole{.channel = 0, .leader = true, .brightnessSlot = 0},
                                   *firstView);
        second = &engine.AddChannel(ChannelRole{.channel = 1, .leader = false, .brightnessSlot = 1},
                                    *secondView);
        layout->addWidget(firstView);
        layout->addWidget(secondView);
        window->show();
    }
    // The channels go before their views, the last made first.
    ~ChannelPanePair() { engine_.RemoveChannels(); }
    ChannelPanePair(const ChannelPanePair&) = delete;
    ChannelPanePair& operator=(const ChannelPanePair&) = delete;

    PlaybackEngine& engine_;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ChannelView* firstView = nullptr;  // owned by window
    ChannelView* secondView = nullptr; // owned by window
    ChannelPlayback* first = nullptr;  // the engine's
    ChannelPlayback* second = nullptr;
};

} // namespace velorina::bench
