#pragma once
// The GIF library's chief header.
#include "gif/ColorMap.h"
#include "gif/ColorReduction.h"
#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/GIFTypes.h"
#include "gif/Header.h"
#include "gif/Items.h"
#include "gif/Optimizer.h"
#include "gif/Painter.h"
#include "gif/SubImage.h"
