#pragma once
#include <cstddef>
namespace plat::posix {
// True when [p, p + n) lies inside a block this layer allocated.
bool InsideLiveBlock(const void* p, size_t n);
}
