#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace velorina::recovery {

// What recovering one file did.
struct RecoveryResult
{
    bool ok = false;
    QString reason;           // why it could not be recovered (English), empty when ok
    QByteArray outputPath;    // the recovered file (native bytes), empty unless ok
    QByteArray referencePath; // the finished recording the set-up came from; empty: the
                              // stream's own parameter sets
    int pictures = 0;         // pictures written
    int keyPictures = 0;
    double seconds = 0.0;          // their duration
    int metadataChunks = 0;        // GPS and G-sensor chunks carried over
    std::int64_t mediaCutAt = -1;  // where the media data stops, when cut
    bool cutInsideNal = false;     // the cut fell inside a NAL unit (its picture is left out)
    std::int64_t skippedBytes = 0; // bytes between the pictures (sound, metadata)
    int soundFrames = 0;           // AAC frames written
    QString soundMissing; // why there is no sound or why it ends early (English); empty: the
                          // sound between the pictures is all there
};

// Rebuilds a playable MP4 from a recording the camera never finished (media data without a
// whole movie header): walks the H.264 NAL units of its media data into samples, takes the
// codec set-up from a finished recording of the same channel on the card (same picture size,
// nearest in time) or from the stream's own parameter sets, and writes the pictures with
// libavformat beside the file (or into outFolder) under names::RecoveredFileName.
//
// The camera's GPS and G-sensor chunks (layouts B and C) found between the pictures or in a
// further media data box go into a metadata track (after the pictures; first when there is
// no sound, so that the pictures stay the second track), one
// chunk per sample and per chunk-table entry, as the viewer reads them; layout A keeps its
// tables in the movie header, so a cut file has none.
//
// The camera's AAC frames between the pictures become the sound track (first, as the camera
// writes it), set up as the reference recording's sound track: without a reference there is
// no sound. The first frame that does not decode ends the sound there.
//
// The original is only read. The result goes to a temporary file in the target folder,
// renamed over the final name when complete; on any failure nothing is left behind.
// Blocking; runs on the caller's thread.
RecoveryResult RecoverRecording(const QByteArray& nativePath, const QByteArray& outFolder = {});

} // namespace velorina::recovery
