// What stops kaflo-render is a pc::Failure (a usage error a pc::UsageError),
// as for every program: the names it is written with here.
#pragma once

#include "pc/failure.h"

namespace render {

using pc::about;
using pc::about_errno;
using pc::Failure;
using pc::UsageError;

} // namespace render
