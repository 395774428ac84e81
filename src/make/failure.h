// What stops kaflo-make is a pc::Failure (a usage error a pc::UsageError),
// as for every program: the names it is written with here.
#pragma once

#include "pc/failure.h"

namespace make {

using pc::Failure;
using pc::UsageError;

} // namespace make
