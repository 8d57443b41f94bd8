#pragma once
// The orientation enumeration is a shared value of model/ (the Qt-free
// working frames need it too); this header keeps the media layer's includes.
#include "model/视频方向.h"
