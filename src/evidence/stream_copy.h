#pragma once

#include "base/output_file.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

namespace velorina::evidence {

// A stretch of one recording file, in seconds of that file's own time line.
struct Piece
{
    QByteArray path;
    double from = 0.0;
    double to = 0.0;
};

// Share of the job done, 0 to 1; called on the thread that does the work.
using Progress = std::function<void(double)>;

struct Outcome
{
    bool ok = false;
    bool cancelled = false;
    QString error; // one line, for the user
};

// The length of a file's picture stream in seconds, or a negative number when it cannot be
// read.
double PictureSeconds(const QByteArray& path, QString& error);

// Copies the pictures and sound of pieces (one channel of recordings that follow each other)
// into one MP4 written into file, without decoding: the samples are the files' own bytes. The copy
// starts at the key picture before the first piece's start, and an edit list makes playback
// begin exactly at that start. Every piece must carry the same streams as the first. A cancel
// stops between two samples; the caller discards file when the outcome is not ok.
Outcome CopyPieces(const std::vector<Piece>& pieces, OutputFile& file,
                   const std::atomic_bool& cancel, const Progress& progress);

} // namespace velorina::evidence
