// Our GUI kit for the knob panel: geometry, bitmaps, drawing, views,
// controls, the frame and the editor base.
#pragma once

#include "AEffGUIEditor.h"
#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "CRect.h"
#include "CView.h"
#include "Controls.h"
