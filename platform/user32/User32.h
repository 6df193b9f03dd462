// The window layer in one include: types, messages and styles, classes and windows, hooks, queues,
// painting and DCs, input, timers, cursors, system values and the common controls.
#pragma once

#include "platform/user32/CommonControls.h"
#include "platform/user32/Cursors.h"
#include "platform/user32/FrameBuffer.h"
#include "platform/user32/Hooks.h"
#include "platform/user32/Input.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/user32/Painting.h"
#include "platform/user32/SystemValues.h"
#include "platform/user32/Timers.h"
#include "platform/user32/UserTypes.h"
#include "platform/user32/WindowStyles.h"
#include "platform/user32/Windows.h"
