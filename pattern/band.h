#pragma once
// Bands are an imaging concept (the reduction takes them too); the pattern's producers and
// sinks name them from here.
#include "imaging/band.h"
