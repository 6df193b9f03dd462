// The system's kernel-streaming GUIDs (property sets, interface and medium sets, categories,
// wildcards, memory types) and the ids of the items of the system property sets that this layer
// answers or that drivers implement.
#pragma once

#include "platform/base/Types.h"

inline constexpr GUID KSPROPSETID_General = {
    0x1464EDA5, 0x6A8F, 0x11D1, {0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSPROPSETID_Pin = {
    0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Topology = {
    0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Connection = {
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSPROPSETID_Stream = {
    0x65AABA60, 0x98AE, 0x11CF, {0xA1, 0x0D, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
inline constexpr GUID KSPROPTYPESETID_General = {
    0x97E99BA0, 0xBDEA, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

inline constexpr GUID KSINTERFACESETID_Standard = {
    0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr GUID KSMEDIUMSETID_Standard = {
    0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// In a data range, a wildcard matches any value of that field.
inline constexpr GUID KSDATAFORMAT_TYPE_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WILDCARD = GUID_NULL;
inline constexpr GUID KSDATAFORMAT_SPECIFIER_NONE = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

inline constexpr GUID KSCATEGORY_AUDIO = {
    0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_RENDER = {
    0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_CAPTURE = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_TOPOLOGY = {
    0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};

inline constexpr GUID KSMEMORY_TYPE_KERNEL_NONPAGED = {
    0x4A6D5FC4, 0x7895, 0x11D1, {0xB0, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x28, 0x02}};

constexpr ULONG KSPROPERTY_GENERAL_COMPONENTID = 0;

// KSPROPSETID_Pin, asked of a filter with a KSP_PIN (CTYPES with a KSPROPERTY).
constexpr ULONG KSPROPERTY_PIN_CINSTANCES = 0;
constexpr ULONG KSPROPERTY_PIN_CTYPES = 1;
constexpr ULONG KSPROPERTY_PIN_DATAFLOW = 2;
constexpr ULONG KSPROPERTY_PIN_DATARANGES = 3;
constexpr ULONG KSPROPERTY_PIN_DATAINTERSECTION = 4;
constexpr ULONG KSPROPERTY_PIN_INTERFACES = 5;
constexpr ULONG KSPROPERTY_PIN_MEDIUMS = 6;
constexpr ULONG KSPROPERTY_PIN_COMMUNICATION = 7;
constexpr ULONG KSPROPERTY_PIN_NECESSARYINSTANCES = 9;
constexpr ULONG KSPROPERTY_PIN_CATEGORY = 11;
constexpr ULONG KSPROPERTY_PIN_NAME = 12;
constexpr ULONG KSPROPERTY_PIN_PROPOSEDATAFORMAT = 14;

// KSPROPSETID_Topology, asked of a filter.
constexpr ULONG KSPROPERTY_TOPOLOGY_CATEGORIES = 0;
constexpr ULONG KSPROPERTY_TOPOLOGY_NODES = 1;
constexpr ULONG KSPROPERTY_TOPOLOGY_CONNECTIONS = 2;
constexpr ULONG KSPROPERTY_TOPOLOGY_NAME = 3;

// KSPROPSETID_Connection, asked of a pin.
constexpr ULONG KSPROPERTY_CONNECTION_STATE = 0;
constexpr ULONG KSPROPERTY_CONNECTION_PRIORITY = 1;
constexpr ULONG KSPROPERTY_CONNECTION_DATAFORMAT = 2;
constexpr ULONG KSPROPERTY_CONNECTION_ALLOCATORFRAMING = 3;
constexpr ULONG KSPROPERTY_CONNECTION_PROPOSEDATAFORMAT = 4;
constexpr ULONG KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX = 6;

// KSPROPSETID_Stream, asked of a pin.
constexpr ULONG KSPROPERTY_STREAM_MASTERCLOCK = 3;
