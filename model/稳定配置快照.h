#pragma once
// The stabilization settings snapshot is defined with target stabilization;
// this header keeps the data-model include path that other areas use.

#include "stabilization/values/稳定配置快照.h"
