// Everything the kernel-streaming layer offers drivers, in one include: the records, the media
// records, the system GUIDs, the descriptors, the objects and their calls, events, cancelable
// queues and streaming.
#pragma once

#include "platform/ks/KsDescriptors.h"
#include "platform/ks/KsEvents.h"
#include "platform/ks/KsGuids.h"
#include "platform/ks/KsMedia.h"
#include "platform/ks/KsObjects.h"
#include "platform/ks/KsQueue.h"
#include "platform/ks/KsRecords.h"
#include "platform/ks/KsStream.h"
