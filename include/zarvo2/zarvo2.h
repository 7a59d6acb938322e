/* zarvo2: the whole exported interface. */
#ifndef ZARVO2_H
#define ZARVO2_H
#include "zarvo2/types.h"
#include "zarvo2/containers.h"
#include "zarvo2/memblocks.h"
#include "zarvo2/motion.h"
#include "zarvo2/bitmap.h"
#include "zarvo2/files.h"
#include "zarvo2/sysinfo.h"
#endif
