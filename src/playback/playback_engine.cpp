/*
 * Turns commands from any thread into messages on the bus, and OnMessage, run on the bus's
 * dispatcher, turns each delivered message into the engine's atomics and one typed signal. The
 * channel players share state_ with it: the engine fills in the card check they call and, before
 * they handle a change of recording, whether its front file exists. A timer on the making thread
 * watches the reported position and hands a card read to a one-job runner when it stalls. An event
 * jump into another recording is kept under jumpMutex_ until that recording's metadata arrives,
 * then posted as a seek.
 */
#include "playback/playback_engine.h"

#include "base/log.h"
#include "base/native_path.h"
#include "catalogue/file_loader.h"
#include "catalogue/recording.h"
#include "playback/channel_playback.h"

#include <QTimer>

#include <algorithm>

namespace velorina {

namespace {

const QString kClass = QStringLiteral("PlaybackEngine");
// With kStalledChecks at 3: the tick that sees a new position resets the count, and the third
// unchanged tick after it starts a card read, so about three seconds without movement.
constexpr int kStallCheckMs = 1000;
// Checks in a row that found the position unchanged while playing before the card is read.
constexpr int kStalledChecks = 3;

} // namespace

PlaybackEngine::PlaybackEngine(MessageBus& bus, QObject* parent)
    : QObject(parent), bus_(bus), session_(bus)
{
    // Registered so that queued signal deliveries to the user-interface thread can carry these
    // types.
    qRegisterMetaType<RecordingPtr>("velorina::RecordingPtr");
    qRegisterMetaType<std::vector<RecordingPtr>>("std::vector<velorina::RecordingPtr>");
    // Before any player exists: their event handlers may ask it from the first file on.
    state_.cardUnreadable = [this] {
        return StopIfCardUnreadable();
    };
    bus_.AddListener(this); // right after the session
    stallTimer_ = new QTimer(this);
    connect(stallTimer_, &QTimer::timeout, this, &PlaybackEngine::WatchForStall);
    // The timer lives on the constructing thread's event loop, so WatchForStall and its counters
    // stay on that thread.
    stallTimer_->start(kStallCheckMs);
}

PlaybackEngine::~PlaybackEngine()
{
    // Players go first, while the bus and state_ they use still exist; only then does the engine
    // stop listening and shut the check runner down.
    RemoveChannels();
    bus_.RemoveListener(this);
    checks_.Shutdown();
}

ChannelPlayback& PlaybackEngine::AddChannel(const ChannelRole& role, ChannelView& view,
                                            std::function<int()> currentFlip)
{
    // Each channel registers as it is made: after the engine, the leader before the others.
    channels_.push_back(
        std::make_unique<ChannelPlayback>(role, bus_, state_, view, std::move(currentFlip)));
    // A channel's index is the order of calls: Channel(0), the first added, is the one Place reads
    // as the leader.
    return *channels_.back();
}

void PlaybackEngine::RemoveChannels()
{
    // One pop at a time destroys the last made first; clear() promises no order.
    while (!channels_.empty()) {
        channels_.pop_back();
    }
}

ChannelPlayback* PlaybackEngine::Channel(int channel) const
{
    // A negative or too large index gives null, as does Channel(0) before any channel is added.
    return channel >= 0 && channel < ChannelCount()
               ? channels_[static_cast<std::size_t>(channel)].get()
               : nullptr;
}

void PlaybackEngine::Log(const QString& text, const QString& function) const
{
    Logger::Instance().Log(text, kClass, function, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
}

// ---- commands ---------------------------------------------------------------------------------

void PlaybackEngine::Open(RecordingList recordings)
{
    session_.Open(std::move(recordings));
}

void PlaybackEngine::Play(int index, Move move)
{
    // The move message is posted last, so when OnMessage handles it, the index change and reload
    // are already ahead of it in the queue.
    bus_.Post(CHANGE_VIDEO_INDEX, IndexPayload(index));
    bus_.Post(VIDEO_RELOAD);
    switch (move) {
    case Move::Chosen:
        bus_.Post(NEW_VIDEO_PLAY);
        break;
    case Move::Back:
        bus_.Post(VIDEO_PREVIOUS);
        break;
    case Move::On:
        bus_.Post(VIDEO_NEXT);
        break;
    }
}

bool PlaybackEngine::TogglePlay()
{
    // Without a current recording nothing is posted, but the wish still flips, e.g. true becomes
    // false.
    if (Current()) {
        bus_.Post(VIDEO_PLAY);
    }
    const bool requested = !playRequested_.load();
    playRequested_.store(requested);
    return requested;
}

bool PlaybackEngine::Previous()
{
    int index = 0;
    if (bus_.PreviousIndex(index)) {
        Play(index, Move::Back);
        return true;
    }
    // No earlier recording: the first one is loaded and stopped.
    bus_.Post(CHANGE_VIDEO_INDEX, IndexPayload(0));
    bus_.Post(VIDEO_RELOAD);
    bus_.Post(VIDEO_STOP);
    return false;
}

void PlaybackEngine::Next()
{
    int index = 0;
    if (!bus_.NextIndex(index)) {
        index = 0; // the end of an unfiltered list starts again at the first recording
    }
    Play(index, Move::On);
}

void PlaybackEngine::Seek(float position)
{
    // Whatever is still queued (older seeks, position reports) is out of date.
    bus_.FlushQueue();
    bus_.Post(CHANGE_VIDEO_FRAME_POSITION, PositionPayload(position));
}

void PlaybackEngine::Step(float position)
{
    // While paused a frame-step payload, while playing a plain position.
    bus_.Post(CHANGE_VIDEO_FRAME_POSITION,
              paused_.load() ? FrameStepPayload(position) : PositionPayload(position));
}

void PlaybackEngine::SetStepSeconds(int seconds)
{
    bus_.Post(VIDEO_FRAME_POSITION_SLIDER_INTERVAL_VALUE_CHANGED, IntervalPayload(seconds));
}

void PlaybackEngine::Pause()
{
    bus_.Post(VIDEO_PAUSE);
}

void PlaybackEngine::Stop()
{
    bus_.Post(VIDEO_STOP);
}

void PlaybackEngine::SetRate(float rate)
{
    bus_.Post(CHANGE_VIDEO_SPEED, RatePayload(rate));
}

void PlaybackEngine::SetBrightness(float brightness)
{
    bus_.Post(CHANGE_VIDEO_BRIGHTNESS, BrightnessPayload(brightness));
}

void PlaybackEngine::SetVolume(int volume)
{
    // Stored before posting so Volume() reports the request at once.
    volume_.store(volume);
    bus_.Post(CHANGE_VIDEO_VOLUME, VolumePayload(volume));
}

bool PlaybackEngine::JumpToEvent(bool forward)
{
    const RecordingPtr r = Current();
    // A jump needs the duration and the samples, and a video that has opened.
    if (!r || !r->metadataLoaded || r->durationSeconds <= 0 || !videoLoaded_.load()) {
        return false;
    }
    const double threshold = eventThresholdG_.load();
    const std::vector<DriveEvent> events = DetectEvents(*r, threshold);
    // The place, else the last report; the -1 before any report clamps to 0. Example: 0.25 of a
    // 120 s recording is 30 s.
    const double now = static_cast<double>(std::max(0.0F, Place().value_or(lastPosition_.load()))) *
                       static_cast<double>(r->durationSeconds);
    if (const DriveEvent* target = NeighbourEvent(events, now, forward)) {
        // Seconds become a fraction: an event at 45 s of 120 s seeks to 0.375.
        Seek(static_cast<float>(std::clamp(target->seconds / r->durationSeconds, 0.0, 1.0)));
        return true;
    }
    // None left in this recording: the nearest one that way in the list with an event, at
    // its first event going forward and its last going back. Records whose samples are not
    // read yet are passed over.
    float position = 0.0F;
    // The predicate writes position for the candidate it accepts, so position belongs to the
    // returned index.
    const int index = bus_.Recordings().FindNeighbour(
        bus_.CurrentIndex(), forward, [&](const VideoFileInfo& candidate) {
            if (!candidate.metadataLoaded || candidate.durationSeconds <= 0) {
                return false;
            }
            const std::vector<DriveEvent> found = DetectEvents(candidate, threshold);
            if (found.empty()) {
                return false;
            }
            const double seconds = forward ? found.front().seconds : found.back().seconds;
            position =
                static_cast<float>(std::clamp(seconds / candidate.durationSeconds, 0.0, 1.0));
            return true;
        });
    const RecordingPtr next = bus_.Recordings().At(index);
    // Null here means no recording that way has an event.
    if (!next) {
        return false;
    }
    {
        const std::lock_guard lock(jumpMutex_);
        // Stored before Play posts, so VIDEO_METADATA_CREATED for that recording finds it; a
        // change to any other recording drops it.
        pendingJump_ = PendingJump{next->nativePath(), position};
    }
    Play(index, forward ? Move::On : Move::Back);
    return true;
}

// ---- the place on screen ----------------------------------------------------------------------

std::optional<float> PlaybackEngine::Place() const
{
    const ChannelPlayback* leader = Channel(0);
    return leader != nullptr ? leader->PlacePosition() : std::nullopt;
}

double PlaybackEngine::PlaySeconds() const
{
    const RecordingPtr recording = Current();
    const std::optional<float> position = Place();
    if (!recording || !position) {
        return 0.0;
    }
    return static_cast<double>(*position) * static_cast<double>(recording->durationSeconds);
}

// ---- a card that stops answering ----------------------------------------------------------------

bool PlaybackEngine::StopIfCardUnreadable()
{
    const RecordingPtr r = Current();
    if (!r) {
        return false;
    }
    // The front file first, then the other channels' paths from index 1; the first non-empty
    // problem is reported.
    QString problem = NativePath(r->nativePath()).ReadProblem();
    for (std::size_t i = 1; problem.isEmpty() && i < r->channels.size(); ++i) {
        problem = r->channels[i].path.ReadProblem();
    }
    if (problem.isEmpty()) {
        return false;
    }
    // exchange lets only the first caller, on whichever thread, log, stop and emit; later ones
    // just return true until a new recording clears the flag.
    if (!cardFailed_.exchange(true)) {
        Log(QStringLiteral("cannot read ") + r->filePath() + QStringLiteral(": ") + problem,
            QStringLiteral("StopIfCardUnreadable"));
        bus_.Post(VIDEO_STOP);
        emit cardUnreadable(problem);
    }
    return true;
}

void PlaybackEngine::WatchForStall()
{
    const float position = lastPosition_.load();
    // Only counts while a video is loaded, not paused and play is wished.
    const bool playing = videoLoaded_.load() && !paused_.load() && playRequested_.load();
    // Any movement, or not playing, restarts the count from this position.
    if (!playing || position != watchedPosition_) {
        watchedPosition_ = position;
        stalledChecks_ = 0;
        return;
    }
    // probing_ is only tested once the count reaches three; it keeps to one card read at a time
    // until the done callback clears it.
    if (++stalledChecks_ < kStalledChecks || probing_.exchange(true)) {
        return;
    }
    stalledChecks_ = 0;
    checks_.Start(
        this, [this](const JobControl& /*control*/) { StopIfCardUnreadable(); },
        [this] { probing_.store(false); });
}

// ---- the engine's thread ----------------------------------------------------------------------

void PlaybackEngine::OnMessage(unsigned code, const MessagePayload* payload)
{
    // Runs on the dispatcher; each case updates atomics before emitting, so a slot that reads an
    // accessor sees the new value.
    switch (code) {
    case VIDEO_FILES_LOADED:
        emit filesLoaded();
        break;
    case VIDEO_FILES_OPENED:
        emit filesOpened(bus_.CopyRecordings());
        break;
    case VIDEO_PLAY:
        bus_.FlushQueue();
        emit currentIndexChanged(bus_.CurrentIndex());
        break;
    case VIDEO_PAUSE:
        paused_.store(true);
        emit playingChanged(false);
        break;
    case VIDEO_PLAYING:
        paused_.store(false);
        emit playingChanged(true);
        break;
    case VIDEO_STOP:
        bus_.FlushQueue();
        // With videoLoaded_ false, JumpToEvent refuses and the stall watch stops counting.
        videoLoaded_.store(false);
        emit stopped();
        emit currentIndexChanged(bus_.CurrentIndex());
        break;
    case VIDEO_END_REACHED:
        emit ended(Current());
        break;
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT: {
        bus_.FlushQueue();
        cardFailed_.store(false); // a new attempt: its failure stops it again
        // -1 marks that no report of the new recording has come; the stall watch treats it as a
        // change.
        lastPosition_.store(-1.0F);
        const RecordingPtr r = Current();
        {
            // A change to another recording than an event jump's ends the jump.
            const std::lock_guard lock(jumpMutex_);
            if (pendingJump_ && (!r || r->nativePath() != pendingJump_->path)) {
                pendingJump_.reset();
            }
        }
        // Written before the players handle this same message, since the engine listens ahead of
        // them.
        const bool found = r && CFileLoader::IsExistingFile(r->nativePath());
        // The channel players hear this message next and take the answer.
        state_.frontFileFound.store(found ? 1 : 0);
        if (!found) {
            videoLoaded_.store(false);
            bus_.Post(VIDEO_FILE_NOT_FOUND);
        }
        emit currentChanged(r, bus_.CurrentIndex(), found);
        emit currentIndexChanged(bus_.CurrentIndex());
        break;
    }
    case VIDEO_METADATA_CREATED: {
        const RecordingPtr r = Current();
        {
            // An event jump into this recording: both channels have their files now, so the
            // place reaches both players.
            const std::lock_guard lock(jumpMutex_);
            if (r && pendingJump_ && pendingJump_->path == r->nativePath()) {
                // Posted as a normal seek so every player gets it; reset so it is applied once.
                bus_.Post(CHANGE_VIDEO_FRAME_POSITION, PositionPayload(pendingJump_->position));
                pendingJump_.reset();
            }
        }
        // From here JumpToEvent and the stall watch treat the recording as open.
        videoLoaded_.store(true);
        emit metadataCreated(r);
        break;
    }
    case VIDEO_FRAME_POSITION_CHANGED:
        if (payload != nullptr) {
            // A message without payload is ignored; a report also feeds the stall watch and
            // JumpToEvent's fallback.
            lastPosition_.store(payload->position);
            emit positionChanged(payload->position);
        }
        break;
    case CHANGE_VIDEO_FRAME_POSITION:
        if (payload != nullptr) {
            emit placeRequested(payload->position);
        }
        break;
    case VIDEO_FRAME_POSITION_SLIDER_INTERVAL_VALUE_CHANGED:
        if (payload != nullptr) {
            stepSeconds_.store(payload->interval);
        }
        break;
    case VIDEO_FILE_NOT_FOUND:
        if (holdOnNotFound_.load()) {
            // Nothing else is delivered until the user has read the box that says so.
            bus_.HoldDelivery();
        }
        emit fileNotFound();
        break;
    default:
        break;
    }
}

} // namespace velorina
