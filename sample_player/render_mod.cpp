#include "sample_player/module.h"
