#pragma once
// A lower layer reaching into a higher one: the layer check must refuse this tree.
#include "serial/cComm.h"
