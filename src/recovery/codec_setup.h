#pragma once

#include "recovery/nal_walk.h"

#include <QByteArray>

#include <optional>

namespace velorina::recovery {

// The codec set-up of the recovered track.
struct Setup
{
    QByteArray avcConfig; // avcC
    QByteArray sps;
    int width = 0;
    int height = 0;
    int timeScale = 0;
    int frameDuration = 0; // in timeScale units
    QByteArray from;       // the reference recording; empty: the stream itself
};

// A finished recording of the same channel on the card: in the cut file's folder first, then
// in the folders beside it (the card's other recording folders). Same picture size when the
// stream tells it; nearest in time (by the name's stamp) among those. Recovered files are not
// taken: the camera's own recordings are the reference.
std::optional<Setup> FindReference(const QByteArray& cutPath, const SpsInfo& streamSps);

// The set-up from the stream's own parameter sets; the frame rate from its timing
// information, else the camera's 30 frames per second.
std::optional<Setup> SetupFromStream(const ParameterSets& own);

} // namespace velorina::recovery
