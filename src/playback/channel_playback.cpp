#include "playback/channel_playback.h"

#include "base/log.h"
#include "base/ui_thread.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/trips.h"
#include "playback/channel_view.h"
#include "playback/player_arithmetic.h"
#include "playback/vlc_arguments.h"
#include "playback/vlc_events.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <vector>

namespace velorina {

namespace {

// How long a follower waits for its player to report a pause, and how often it asks again
// meanwhile.
constexpr std::chrono::milliseconds kPauseWait{1000};
constexpr std::chrono::milliseconds kPauseAskAgain{50};
// How far into the current recording the next one's standby is built: under way, away from
// every channel's start.
constexpr float kStandbyFrom = 0.2F;
// The channel's own message (PostTo, outside the bus's catalogue): start the standby now; its
// index is the ticket it was asked with.
constexpr unsigned kStartAhead = 1001;
// How early the standby resumes before the current recording's end: about a frame, its time
// from resuming to its next picture.
constexpr std::chrono::milliseconds kStartLead{33};
// The end is timed from the pace over at least this long, and only once it is this near
// (position reports come every 250-500 ms).
constexpr std::chrono::milliseconds kPaceFrom{1000};
constexpr std::chrono::milliseconds kStartWithin{1000};

} // namespace

ChannelPlayback::ChannelPlayback(ChannelRole role, MessageBus& bus, PlaybackState& state,
                                 ChannelView& view, std::function<int()> currentFlip)
    : role_(role), bus_(bus), state_(state), view_(view),
      currentFlip_(std::move(currentFlip)), eventContext_{bus, state, role, {}}
{
    LogEvent(QStringLiteral("channel %1 %2")
                 .arg(role_.channel)
                 .arg(role_.leader ? QStringLiteral("leads") : QStringLiteral("follows")),
             "ChannelPlayback", "ChannelPlayback");
    if (Initialise() && role_.leader) {
        state_.brightness[static_cast<std::size_t>(role_.brightnessSlot)].store(1.0F);
    }
    bus_.AddListener(this);
    registered_ = true;
}

ChannelPlayback::~ChannelPlayback()
{
    if (registered_) {
        bus_.RemoveListener(this);
        registered_ = false;
    }
    player_.Release();
    standby_ = {};
    spare_.Release();
    instance_.reset();
}

int ChannelPlayback::CurrentFlip() const
{
    return currentFlip_ ? currentFlip_() : FLIP_NONE;
}

std::span<const VlcEventBinding> ChannelPlayback::Events() const
{
    return role_.leader ? LeaderEvents() : FollowerEvents();
}

std::optional<float> ChannelPlayback::PlacePosition() const
{
    if (Player() == nullptr) {
        return std::nullopt;
    }
    const float stepped = SteppedPlace();
    return stepped >= 0.0F ? stepped
                           : std::clamp(Vlc()->mediaPlayerGetPosition(Player()), 0.0F, 1.0F);
}

bool ChannelPlayback::Initialise()
{
    vlc_ = SharedVlcFunctions(&loadError_);
    if (!vlc_) {
        return false;
    }
    RebuildPlayer(CurrentFlip());
    initialised_.store(true);
    return true;
}

const VlcInstance& ChannelPlayback::InstanceFor(int flip, float brightness)
{
    if (!instance_ || instanceFlip_ != flip || instanceBrightness_ != brightness) {
        instance_ = NewChannelInstance(vlc_, flip, brightness);
        instanceFlip_ = flip;
        instanceBrightness_ = brightness;
        instancesMade_.fetch_add(1);
    }
    return instance_;
}

void ChannelPlayback::RebuildPlayer(int flip)
{
    trimDue_ = true;
    const float brightness = Brightness();
    const VlcInstance& instance = InstanceFor(flip, brightness);
    // A stopped player has let go of its audio output, and libvlc sets the volume only on an
    // output that exists (a follower must stay silent): such a player is made again.
    if (player_.IsOn(instance) && vlc_->audioGetVolume(player_.Player()) >= 0) {
        return; // the next media goes to this player: its outputs stay
    }
    player_.Release();
    player_ = ChannelPlayer::Create(vlc_, instance, view_.Surface()->NativeId(), Events(),
                                    &eventContext_);
    playersMade_.fetch_add(1);
    adjustFilterOn_ = brightness != 1.0F;
}

float ChannelPlayback::Brightness() const
{
    return eventContext_.Brightness();
}

QByteArray ChannelPlayback::NextInTrip() const
{
    // The session changes the list only on this (the dispatcher) thread, so the current
    // record and the next index read apart still belong together.
    const RecordingPtr current = bus_.CurrentRecording();
    int next = 0;
    if (!current || !current->metadataLoaded || !bus_.NextIndex(next)) {
        return {};
    }
    const RecordingPtr following = bus_.Recordings().At(next);
    if (!following || following == current || !ContinuesTrip(*current, *following)) {
        return {};
    }
    const auto channel = static_cast<std::size_t>(role_.channel);
    if (channel == 0 || following->metadataLoaded) {
        return following->ChannelNativePath(channel);
    }
    // The next record's metadata (which names its other files) is read when it becomes
    // current.
    const std::vector<ChannelFile> files = FindChannelFiles(following->nativePath());
    return channel < files.size() ? files[channel].path.Bytes() : QByteArray();
}

void ChannelPlayback::PrepareStandby(const QByteArray& path, int flip)
{
    DropStandby();
    const int surface = 1 - view_.Shown();
    // libvlc's X output draws only into a mapped window; under the shown surface nothing of
    // it is seen. Queued: the surface is mapped long before the standby's first picture.
    PostToUiThread(&view_, [view = &view_, surface] { view->MapUnder(surface); });
    const float brightness = Brightness();
    const VlcInstance& instance = InstanceFor(flip, brightness);
    if (spare_.IsOn(instance) && vlc_->audioGetVolume(spare_.Player()) >= 0) {
        // Giving it the file stops what it held (off the change); its outputs stay.
        standby_.player = std::move(spare_);
    } else {
        spare_.Release();
        standby_.player = ChannelPlayer::Create(vlc_, instance,
                                                view_.SurfaceAt(surface)->NativeId(), {}, nullptr);
        playersMade_.fetch_add(1);
    }
    standby_.path = path;
    standby_.flip = flip;
    standby_.brightness = brightness;
    standby_.rate = rate_.load();
    if (!OpenChannelMedia(vlc_, role_.leader, standby_.player, path)) {
        DropStandby();
        return;
    }
    const VlcFunctionExecutor exec = Executor();
    exec.SetVolume(standby_.player.Player(), 0);
    exec.SetRate(standby_.player.Player(), standby_.rate);
    // Played, not opened with ":start-paused": libvlc 3.0 pauses such a player before its
    // buffering ends and buffers again when it resumes, which took 300-450 ms to the first
    // new picture here; paused once started (HandleStandby) it resumes within about two
    // frames. Until the pause it plays silently on the hidden surface, from its start.
    exec.Play(standby_.player.Player());
}

bool ChannelPlayback::IsUnderWay(libvlc_media_player_t* player) const
{
    return vlc_->mediaPlayerGetState(player) == libvlc_Playing &&
           vlc_->mediaPlayerGetPosition(player) > 0.0F;
}

bool ChannelPlayback::TakeOverStandby(const QByteArray& path, int flip, int volume)
{
    const libvlc_state_t state = standby_.player.Player() != nullptr
                                     ? vlc_->mediaPlayerGetState(standby_.player.Player())
                                     : libvlc_Error;
    // A standby that ended, stopped or failed cannot play on.
    const bool alive = state == libvlc_Opening || state == libvlc_Buffering ||
                       state == libvlc_Playing || state == libvlc_Paused;
    if (!alive || path.isEmpty() || standby_.path != path || standby_.flip != flip ||
        standby_.brightness != Brightness() || standby_.rate != rate_.load()) {
        DropStandby();
        return false;
    }
    const VlcFunctionExecutor exec = Executor();
    // Nothing the old player does from now on reaches the bus; its last picture stays shown
    // until the standby surface is raised.
    player_.DetachEvents();
    exec.SetPause(player_.Player());
    spare_.Release(); // none by now: making the standby took it
    spare_ = std::move(player_);
    player_ = std::move(standby_.player);
    eventsHeld_ = standby_.started;
    standby_ = {};
    ++startTicket_;
    if (!eventsHeld_) {
        player_.AttachEvents(Events(), &eventContext_);
    }
    adjustFilterOn_ = Brightness() != 1.0F;
    exec.SetVolume(player_.Player(), volume);
    view_.SetShown(1 - view_.Shown());
    trimDue_ = true;
    return true;
}

void ChannelPlayback::DropStandby()
{
    ++startTicket_;
    if (standby_.started) {
        RaiseShownSurface();
    }
    if (standby_.player.Player() != nullptr) {
        Executor().SetPause(standby_.player.Player());
        spare_.Release(); // none by now: making the standby took it
        spare_ = std::move(standby_.player);
    }
    standby_ = {};
}

void ChannelPlayback::ReleaseSpare()
{
    spare_.Release();
}

void ChannelPlayback::RaiseSurface(int surface)
{
    PostToUiThread(&view_, [view = &view_, surface] { view->RaiseSurface(surface); });
    restoreBackground_ = true;
}

bool ChannelPlayback::PlaysAlready() const
{
    // libvlc sets the state, then reports it: a player in this state has made its report.
    return vlc_->mediaPlayerGetState(player_.Player()) == libvlc_Playing;
}

void ChannelPlayback::AttachHeldEvents()
{
    if (std::exchange(eventsHeld_, false)) {
        player_.AttachEvents(Events(), &eventContext_);
    }
}

void ChannelPlayback::ScheduleStandbyStart(float position)
{
    using namespace std::chrono;
    // When the leader's handler posted this report (every channel times the end from it), else
    // now.
    const steady_clock::time_point now =
        state_.lastPosition.load() == position
            ? steady_clock::time_point(steady_clock::duration(state_.lastPositionAt.load()))
            : steady_clock::now();
    if (paceFromPosition_ < 0.0F || position < paceFromPosition_) {
        paceFrom_ = now;
        paceFromPosition_ = position;
        return;
    }
    if (standby_.player.Player() == nullptr || !standby_.paused || standby_.started) {
        return;
    }
    const duration<double, std::milli> span = now - paceFrom_;
    const double moved = static_cast<double>(position - paceFromPosition_);
    if (span < kPaceFrom || moved <= 0.0) {
        return;
    }
    // The position is libvlc's clock of the pictures shown (its buffering taken off), so the
    // end is as far ahead as the pace says; the standby's next picture follows the current
    // one's last by about a frame when it resumes a frame before that.
    const duration<double, std::milli> left = span * ((1.0 - position) / moved);
    if (left > kStartWithin) {
        return;
    }
    const auto due = now + duration_cast<steady_clock::duration>(left) - kStartLead;
    bus_.PostTo(this, kStartAhead, IndexPayload(++startTicket_), due);
}

bool ChannelPlayback::HandleOwn(unsigned code, const MessagePayload* payload)
{
    switch (code) {
    case kStartAhead:
        if (payload != nullptr && payload->index == startTicket_) {
            StartStandbyAhead();
        }
        return true;
    case VIDEO_PLAY:
    case VIDEO_PAUSE:
    case VIDEO_STOP:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
    case NEW_VIDEO_PLAY:
    case VIDEO_RELOAD:
    case CHANGE_VIDEO_FRAME_POSITION:
    case CHANGE_VIDEO_SPEED:
    case VIDEO_FILE_NOT_FOUND:
        paceFromPosition_ = -1.0F;
        ++startTicket_;
        if (code == VIDEO_PLAY || code == VIDEO_PAUSE || code == CHANGE_VIDEO_FRAME_POSITION) {
            UndoStandbyStart();
        }
        return false;
    default:
        return false;
    }
}

void ChannelPlayback::StartStandbyAhead()
{
    if (standby_.player.Player() == nullptr || !standby_.paused || standby_.started ||
        Executor().IsPlaying(player_.Player()) != 1) {
        return;
    }
    LogEvent(QStringLiteral("next recording started ahead of the end"), "ChannelPlayback",
             "StartStandbyAhead");
    Executor().Play(standby_.player.Player());
    standby_.started = true;
    RaiseSurface(1 - view_.Shown());
}

void ChannelPlayback::UndoStandbyStart()
{
    if (!standby_.started) {
        return;
    }
    Executor().SetPause(standby_.player.Player());
    Executor().SetPosition(standby_.player.Player(), 0.0F);
    standby_.started = false;
    RaiseShownSurface();
}

void ChannelPlayback::RaiseShownSurface()
{
    // Queued, ahead of the picture the player starts drawing after it.
    PostToUiThread(&view_, [view = &view_] { view->RaiseSurface(view->Shown()); });
    restoreBackground_ = true;
}

void ChannelPlayback::HandleStandby(float position, int flip)
{
    if (role_.leader && std::exchange(trimDue_, false)) {
        // What libvlc freed with the last recording's input (decoder pictures, buffers on
        // its many short-lived threads) stays with the allocator's per-thread pools unless
        // given back; without this the process grew by about 190 MB over the first 50 changes.
        // On a worker: it took 16-42 ms here, which would hold up this report.
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    }
    if (std::exchange(restoreBackground_, false)) {
        // The new picture is drawn by now: bars beside it are painted black again.
        PostToUiThread(
            &view_, [view = &view_, surface = view_.Shown()] { view->RestoreBackground(surface); });
    }
    ScheduleStandbyStart(position);
    if (standby_.player.Player() != nullptr && !standby_.paused) {
        // Only once it plays: libvlc stops a player asked to pause before its input can
        // pause (still opening), and a stopped standby never resumes at the change; on a
        // loaded machine that left both channels paused at the start of the next recording.
        if (IsUnderWay(standby_.player.Player())) {
            // It has played a few hundred ms by now: back to its start, so that the next
            // recording plays on from its first picture.
            Executor().SetPause(standby_.player.Player());
            Executor().SetPosition(standby_.player.Player(), 0.0F);
            standby_.paused = true;
        }
        return;
    }
    if (position < kStandbyFrom || !standbyWanted_.exchange(false)) {
        return;
    }
    const QByteArray next = NextInTrip();
    if (next.isEmpty()) {
        // No standby to come: the spare would only keep the last file open.
        DropStandby();
        ReleaseSpare();
        return;
    }
    if (standby_.player.Player() != nullptr && standby_.path == next && standby_.flip == flip &&
        standby_.brightness == Brightness() && standby_.rate == rate_.load()) {
        return;
    }
    PrepareStandby(next, flip);
}

void ChannelPlayback::DropOutdatedStandby()
{
    if (standby_.player.Player() != nullptr &&
        (standby_.brightness != Brightness() || standby_.rate != rate_.load())) {
        DropStandby();
        standbyWanted_.store(true);
    }
}

void ChannelPlayback::Seek(const MessagePayload& payload)
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    const bool paused = exec.State(player) == libvlc_Paused;
    const RecordingPtr record = bus_.CurrentRecording();
    // One picture each: the front file's chunk count, taken for every channel (the camera
    // records them at the same rate).
    const int pictures = record ? record->videoChunkCount : 0;
    if (!paused || pictures <= 0) {
        exec.SetPosition(player, payload.position);
        seekedWhilePaused_ = false;
        steppedPicture_ = -1;
        steppedPlace_.store(-1.0F);
        return;
    }
    // Only on a player paused while playing: after a seek while paused libvlc's decoder holds
    // no picture ahead, and one of the first two steps would show nothing new.
    if (payload.frameStep && !seekedWhilePaused_ && exec.NextFrame(player)) {
        // Decoding on from the picture on screen, instead of again from the key picture
        // before the place. libvlc leaves its own place where it was: the place is kept here,
        // from the picture libvlc's place named at the pause.
        const int from = steppedPicture_ >= 0
                             ? steppedPicture_
                             : PictureOfPlace(Vlc()->mediaPlayerGetPosition(player), pictures);
        steppedPicture_ = std::min(from + 1, pictures - 1);
    } else {
        // A precise seek, to the middle of the picture that starts at or before the place (a
        // step: the next one), which is then shown: at a picture's very start libvlc may show
        // the one before. libvlc's own place then names where its reading stopped (past the
        // key picture), not that picture: the place is kept here too.
        const int to = payload.frameStep && steppedPicture_ >= 0
                           ? steppedPicture_ + 1
                           : PictureOfPlace(payload.position, pictures);
        steppedPicture_ = std::min(to, pictures - 1);
        exec.SetPosition(player, PicturePlace(steppedPicture_, pictures) + 0.5F / pictures);
        seekedWhilePaused_ = true;
    }
    steppedPlace_.store(PicturePlace(steppedPicture_, pictures));
}

void ChannelPlayback::KeepPlace(unsigned code)
{
    switch (code) {
    case VIDEO_PLAY:
    case VIDEO_STOP:
    case VIDEO_END_REACHED:
    case VIDEO_RELOAD:
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
    case VIDEO_FILE_NOT_FOUND:
        seekedWhilePaused_ = false;
        steppedPicture_ = -1;
        steppedPlace_.store(-1.0F);
        break;
    default:
        break;
    }
}

QByteArray ChannelPlayback::CurrentNativePath() const
{
    const RecordingPtr record = bus_.CurrentRecording();
    return record ? record->ChannelNativePath(static_cast<std::size_t>(role_.channel))
                  : QByteArray();
}

void ChannelPlayback::ShowVideo()
{
    PostToUiThread(&view_, [view = &view_] { view->ShowVideo(); });
    restoreBackground_ = true;
}

void ChannelPlayback::ShowIdle()
{
    PostToUiThread(&view_, [view = &view_] { view->ShowIdle(); });
}

void ChannelPlayback::LoadCurrent()
{
    RebuildPlayer(CurrentFlip());
    const QByteArray path = CurrentNativePath();
    if (path.isEmpty()) {
        return;
    }
    OpenChannelMedia(vlc_, role_.leader, player_, path);
    const VlcFunctionExecutor exec = Executor();
    exec.SetVolume(player_.Player(), OwnVolume());
    exec.SetRate(player_.Player(), rate_.load());
    if (!role_.leader) {
        velorina::SetBrightness(*vlc_, player_.Player(), Brightness(), adjustFilterOn_);
    }
}

void ChannelPlayback::TellPlayingOfHeldStandby()
{
    if (PlaysAlready()) {
        if (role_.leader) {
            channel_events::OnLeaderPlaying(eventContext_);
        } else {
            channel_events::OnFollowerPlaying(eventContext_);
        }
    }
    AttachHeldEvents();
}

void ChannelPlayback::LogMessage(unsigned code) const
{
    LogEvent(QString::fromLatin1(MessageName(code)) + QStringLiteral(" msg "), "ChannelPlayback",
             "OnMessage");
}

void ChannelPlayback::OnMessage(unsigned code, const MessagePayload* payload)
{
    if (!Initialised() || HandleOwn(code, payload)) {
        return;
    }
    KeepPlace(code);
    switch (code) {
    case VIDEO_PAUSE:
        Pause();
        break;
    case CHANGE_VIDEO_FRAME_POSITION:
        if (payload != nullptr) {
            Seek(*payload);
        }
        break;
    case CHANGE_VIDEO_SPEED:
        if (payload != nullptr) {
            SetRate(payload->rate);
        }
        break;
    case VIDEO_PLAY:
        PlayPause();
        break;
    case VIDEO_STOP:
        Stop();
        break;
    case VIDEO_FILE_NOT_FOUND:
        FileNotFound();
        break;
    case NEW_VIDEO_PLAY:
    case VIDEO_PREVIOUS:
    case VIDEO_NEXT:
        OpenCurrent();
        break;
    case VIDEO_RELOAD:
        Reload();
        break;
    case VIDEO_METADATA_CREATED:
        MetadataRead();
        break;
    case VIDEO_FRAME_POSITION_CHANGED:
        if (payload != nullptr) {
            PositionReported(payload->position);
        }
        break;
    case CHANGE_VIDEO_BRIGHTNESS: // every channel's
        if (payload != nullptr) {
            SetBrightness(payload->brightness);
        }
        break;
    case CHANGE_CHANNEL_BRIGHTNESS:
        if (payload != nullptr && payload->index == role_.channel) {
            SetBrightness(payload->brightness);
        }
        break;
    case CHANGE_VIDEO_VOLUME:
        if (payload != nullptr) {
            SetVolume(payload->volume);
        }
        break;
    default:
        break;
    }
}

void ChannelPlayback::Pause()
{
    if (!role_.leader) {
        LogMessage(VIDEO_PAUSE);
    }
    const VlcFunctionExecutor exec = Executor();
    if (exec.IsPlaying(player_.Player()) == 1) {
        exec.SetPause(player_.Player());
    }
}

void ChannelPlayback::SetRate(float rate)
{
    if (!role_.leader) {
        LogMessage(CHANGE_VIDEO_SPEED);
    }
    rate_.store(rate);
    Executor().SetRate(player_.Player(), rate);
    DropOutdatedStandby();
}

void ChannelPlayback::SetBrightness(float brightness)
{
    if (!role_.leader) {
        LogMessage(CHANGE_CHANNEL_BRIGHTNESS);
    }
    state_.brightness[static_cast<std::size_t>(role_.brightnessSlot)].store(brightness);
    velorina::SetBrightness(*vlc_, player_.Player(), brightness, adjustFilterOn_);
    DropOutdatedStandby();
}

void ChannelPlayback::SetVolume(int volume)
{
    if (!role_.leader) {
        return; // silent
    }
    volume_.store(volume);
    Executor().SetVolume(player_.Player(), volume);
}

void ChannelPlayback::PlayPause()
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    if (role_.leader) {
        LogEvent(QStringLiteral("play or pause"), "ChannelPlayback", "PlayPause");
        ShowVideo();
        if (exec.IsPlaying(player) == 1) {
            exec.SetPause(player);
        } else {
            exec.Play(player);
        }
        return;
    }
    LogMessage(VIDEO_PLAY);
    if (!state_.channelReady[static_cast<std::size_t>(role_.channel)].load()) {
        return; // its file is not loaded yet
    }
    if (exec.IsPlaying(player) != 1) {
        exec.Play(player);
        return;
    }
    PauseAndWait();
}

void ChannelPlayback::PauseAndWait()
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    eventContext_.paused.Reset();
    exec.SetPause(player);
    const auto deadline = std::chrono::steady_clock::now() + kPauseWait;
    while (!eventContext_.paused.WaitFor(kPauseAskAgain)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            LogEvent(QStringLiteral("no pause within the wait"), "ChannelPlayback", "PauseAndWait");
            return;
        }
        if (exec.IsPlaying(player) == 1) {
            exec.SetPause(player);
        }
    }
}

void ChannelPlayback::Stop()
{
    if (!role_.leader) {
        LogMessage(VIDEO_STOP);
    }
    Executor().Stop(player_.Player());
    DropStandby();
    ReleaseSpare();
    if (role_.leader) {
        ShowIdle();
    }
}

void ChannelPlayback::FileNotFound()
{
    if (!role_.leader) {
        Executor().Stop(player_.Player());
    }
    DropStandby();
    if (role_.leader) {
        ShowIdle();
    }
}

void ChannelPlayback::OpenCurrent()
{
    const VlcFunctionExecutor exec = Executor();
    libvlc_media_player_t* const player = player_.Player();
    if (!role_.leader) {
        LogMessage(NEW_VIDEO_PLAY);
        if (CFileLoader::IsExistingFile(CurrentNativePath())) {
            state_.channelReady[static_cast<std::size_t>(role_.channel)].store(false);
        } else if (standby_.player.Player() != nullptr) {
            // The file is named once the metadata is read (13), where the standby takes
            // over; until then the old picture stays. A stop here would hold up the change
            // and let go of the outputs the player keeps for its next file.
            exec.SetPause(player);
        } else {
            exec.Stop(player);
        }
        return;
    }
    ShowVideo();
    if (const int found = state_.frontFileFound.exchange(-1);
        found == 0 || (found < 0 && !CFileLoader::IsExistingFile(CurrentNativePath()))) {
        exec.Stop(player);
        AttachHeldEvents(); // a standby started ahead must not stay deaf
    } else if (std::exchange(tookOver_, false)) {
        // The standby opened its file before it had the channel's events: its opening is
        // told now, before it plays, where a player opening the file would tell it.
        channel_events::OnLeaderOpening(eventContext_);
        if (eventsHeld_) {
            // Started ahead of the end: it plays already, and tells so here.
            TellPlayingOfHeldStandby();
        } else {
            exec.Play(player);
        }
    } else {
        exec.Play(player);
    }
}

void ChannelPlayback::Reload()
{
    if (!role_.leader) {
        return; // a follower moves on once the metadata names its file
    }
    if (TakeOverStandby(CurrentNativePath(), CurrentFlip(), volume_.load())) {
        tookOver_ = true;
        return;
    }
    tookOver_ = false;
    state_.reloading.store(true);
    Executor().SetPause(player_.Player());
    LoadCurrent();
}

void ChannelPlayback::MetadataRead()
{
    standbyWanted_.store(true);
    if (role_.leader) {
        return;
    }
    LogMessage(VIDEO_METADATA_CREATED);
    const VlcFunctionExecutor exec = Executor();
    const RecordingPtr record = bus_.CurrentRecording();
    if (!record || record->ChannelCount() <= role_.channel) {
        exec.Stop(player_.Player());
        DropStandby();
        return;
    }
    if (TakeOverStandby(CurrentNativePath(), CurrentFlip(), OwnVolume())) {
        velorina::SetBrightness(*vlc_, player_.Player(), Brightness(), adjustFilterOn_);
        RaiseShownSurface();
        if (eventsHeld_) {
            // Started ahead of the end: it plays already, and tells so here.
            TellPlayingOfHeldStandby();
        } else {
            exec.Play(player_.Player());
        }
    } else {
        exec.SetPause(player_.Player());
        LoadCurrent();
        exec.Play(player_.Player());
    }
    state_.channelReady[static_cast<std::size_t>(role_.channel)].store(true);
}

void ChannelPlayback::PositionReported(float position)
{
    HandleStandby(position, CurrentFlip());
}

} // namespace velorina
