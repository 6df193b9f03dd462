// The class-specific descriptors of USB Audio 1.0 and 2.0 and of USB-MIDI 1.0 that this system
// builds and reads: audio-control header, terminals, clock source and selector; audio-streaming
// general and format type (the 6-byte 2.0 form and the rate-list form); class endpoints; the
// MIDI-streaming header, jacks and endpoints. Multi-byte fields are kept as bytes and read
// through little-endian accessors; variable parts (lists of interfaces, rates, jack IDs) are
// read by index and lie within bLength, which the caller has checked.
#pragma once

#include "platform/base/Types.h"
#include "platform/usb/UsbEndian.h"

// Interface classes and subclasses.
constexpr UCHAR USB_DEVICE_CLASS_AUDIO = 0x01;
constexpr UCHAR USB_DEVICE_CLASS_HUMAN_INTERFACE = 0x03;
constexpr UCHAR USB_DEVICE_CLASS_VENDOR_SPECIFIC = 0xFF;
constexpr UCHAR USB_AUDIO_SUBCLASS_AUDIOCONTROL = 0x01;
constexpr UCHAR USB_AUDIO_SUBCLASS_AUDIOSTREAMING = 0x02;
constexpr UCHAR USB_AUDIO_SUBCLASS_MIDISTREAMING = 0x03;
constexpr UCHAR USB_AUDIO_PROTOCOL_VERSION_2 = 0x20; // bInterfaceProtocol of Audio 2.0

// Class-specific descriptor types.
constexpr UCHAR USB_AUDIO_CS_INTERFACE = 0x24;
constexpr UCHAR USB_AUDIO_CS_ENDPOINT = 0x25;

// Audio-control subtypes.
constexpr UCHAR USB_AUDIO_AC_HEADER = 0x01;
constexpr UCHAR USB_AUDIO_AC_INPUT_TERMINAL = 0x02;
constexpr UCHAR USB_AUDIO_AC_OUTPUT_TERMINAL = 0x03;
constexpr UCHAR USB_AUDIO_AC_CLOCK_SOURCE = 0x0A;
constexpr UCHAR USB_AUDIO_AC_CLOCK_SELECTOR = 0x0B;

// Audio-streaming subtypes, format types and the PCM format tag.
constexpr UCHAR USB_AUDIO_AS_GENERAL = 0x01;
constexpr UCHAR USB_AUDIO_AS_FORMAT_TYPE = 0x02;
constexpr UCHAR USB_AUDIO_FORMAT_TYPE_I = 0x01;
constexpr UCHAR USB_AUDIO_FORMAT_TYPE_III = 0x03;
constexpr USHORT USB_AUDIO_FORMAT_PCM = 0x0001;

// Class-specific endpoint subtype (audio and MIDI alike).
constexpr UCHAR USB_AUDIO_EP_GENERAL = 0x01;
constexpr UCHAR USB_AUDIO_EP_CONTROL_SAMPLING_FREQ = 0x01; // bmAttributes of an Audio 1.0 endpoint

// MIDI-streaming subtypes and jack types.
constexpr UCHAR USB_MIDI_MS_HEADER = 0x01;
constexpr UCHAR USB_MIDI_IN_JACK = 0x02;
constexpr UCHAR USB_MIDI_OUT_JACK = 0x03;
constexpr UCHAR USB_MIDI_MS_GENERAL = 0x01;
constexpr UCHAR USB_MIDI_JACK_EMBEDDED = 0x01;
constexpr UCHAR USB_MIDI_JACK_EXTERNAL = 0x02;

// Terminal types.
constexpr USHORT USB_AUDIO_TERMINAL_USB_STREAMING = 0x0101;
constexpr USHORT USB_AUDIO_TERMINAL_LINE_CONNECTOR = 0x0603;

// Class requests: Audio 1.0 SET_CUR/GET_CUR, Audio 2.0 CUR/RANGE (direction from bmRequestType).
constexpr UCHAR USB_AUDIO_SET_CUR = 0x01;
constexpr UCHAR USB_AUDIO_GET_CUR = 0x81;
constexpr UCHAR USB_AUDIO2_CUR = 0x01;
constexpr UCHAR USB_AUDIO2_RANGE = 0x02;
// Control selectors (the high byte of wValue).
constexpr UCHAR USB_AUDIO_SAMPLING_FREQ_CONTROL = 0x01;   // Audio 1.0 endpoint control
constexpr UCHAR USB_AUDIO2_CS_SAM_FREQ_CONTROL = 0x01;    // Audio 2.0 clock source
constexpr UCHAR USB_AUDIO2_CS_CLOCK_VALID_CONTROL = 0x02; // Audio 2.0 clock source
constexpr UCHAR USB_AUDIO2_CX_CLOCK_SELECTOR_CONTROL = 0x01;

#pragma pack(push, 1)

// The three bytes every class-specific descriptor starts with.
struct UsbClassDescriptorHead {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bDescriptorSubtype;
};

// Audio-control header, Audio 1.0 (0x24/1): 8 bytes and the numbers of the streaming interfaces.
struct UsbAcHeader1 : UsbClassDescriptorHead {
    UCHAR bcdADC[2];
    UCHAR wTotalLength[2]; // the class-specific audio-control descriptors, this one included
    UCHAR bInCollection;
    USHORT AdcVersion() const { return UsbReadLe16(bcdADC); }
    USHORT TotalLength() const { return UsbReadLe16(wTotalLength); }
    UCHAR InterfaceNr(UCHAR i) const { return reinterpret_cast<const UCHAR*>(this)[8 + i]; }
};

// Audio-control header, Audio 2.0 (0x24/1): 9 bytes.
struct UsbAcHeader2 : UsbClassDescriptorHead {
    UCHAR bcdADC[2];
    UCHAR bCategory;
    UCHAR wTotalLength[2];
    UCHAR bmControls;
    USHORT AdcVersion() const { return UsbReadLe16(bcdADC); }
    USHORT TotalLength() const { return UsbReadLe16(wTotalLength); }
};

// Input terminal, Audio 1.0 (0x24/2, 12 bytes).
struct UsbInputTerminal1 : UsbClassDescriptorHead {
    UCHAR bTerminalID;
    UCHAR wTerminalType[2];
    UCHAR bAssocTerminal;
    UCHAR bNrChannels;
    UCHAR wChannelConfig[2];
    UCHAR iChannelNames;
    UCHAR iTerminal;
    USHORT TerminalType() const { return UsbReadLe16(wTerminalType); }
};

// Output terminal, Audio 1.0 (0x24/3, 9 bytes).
struct UsbOutputTerminal1 : UsbClassDescriptorHead {
    UCHAR bTerminalID;
    UCHAR wTerminalType[2];
    UCHAR bAssocTerminal;
    UCHAR bSourceID;
    UCHAR iTerminal;
    USHORT TerminalType() const { return UsbReadLe16(wTerminalType); }
};

// Input terminal, Audio 2.0 (0x24/2, 17 bytes).
struct UsbInputTerminal2 : UsbClassDescriptorHead {
    UCHAR bTerminalID;
    UCHAR wTerminalType[2];
    UCHAR bAssocTerminal;
    UCHAR bCSourceID;
    UCHAR bNrChannels;
    UCHAR bmChannelConfig[4];
    UCHAR iChannelNames;
    UCHAR bmControls[2];
    UCHAR iTerminal;
    USHORT TerminalType() const { return UsbReadLe16(wTerminalType); }
};

// Output terminal, Audio 2.0 (0x24/3, 12 bytes).
struct UsbOutputTerminal2 : UsbClassDescriptorHead {
    UCHAR bTerminalID;
    UCHAR wTerminalType[2];
    UCHAR bAssocTerminal;
    UCHAR bSourceID;
    UCHAR bCSourceID;
    UCHAR bmControls[2];
    UCHAR iTerminal;
    USHORT TerminalType() const { return UsbReadLe16(wTerminalType); }
};

// Clock source, Audio 2.0 (0x24/10, 8 bytes). bmAttributes bits 0-1: 0 external, 1 internal
// fixed, 2 internal variable, 3 internal programmable.
struct UsbClockSource : UsbClassDescriptorHead {
    UCHAR bClockID;
    UCHAR bmAttributes;
    UCHAR bmControls;
    UCHAR bAssocTerminal;
    UCHAR iClockSource;
};

// Clock selector, Audio 2.0 (0x24/11): 7 bytes and one source ID per input pin.
struct UsbClockSelector : UsbClassDescriptorHead {
    UCHAR bClockID;
    UCHAR bNrInPins;
    UCHAR CSourceID(UCHAR pin) const { return reinterpret_cast<const UCHAR*>(this)[5 + pin]; }
};

// Audio-streaming general, Audio 1.0 (0x24/1, 7 bytes).
struct UsbAsGeneral1 : UsbClassDescriptorHead {
    UCHAR bTerminalLink;
    UCHAR bDelay;
    UCHAR wFormatTag[2];
    USHORT FormatTag() const { return UsbReadLe16(wFormatTag); }
};

// Audio-streaming general, Audio 2.0 (0x24/1, 16 bytes).
struct UsbAsGeneral2 : UsbClassDescriptorHead {
    UCHAR bTerminalLink;
    UCHAR bmControls;
    UCHAR bFormatType;
    UCHAR bmFormats[4];
    UCHAR bNrChannels;
    UCHAR bmChannelConfig[4];
    UCHAR iChannelNames;
    ULONG Formats() const { return UsbReadLe32(bmFormats); }
};

// Format type I, Audio 2.0 (0x24/2, 6 bytes): no rates (the clock source has them).
struct UsbFormatType2 : UsbClassDescriptorHead {
    UCHAR bFormatType;
    UCHAR bSubslotSize;
    UCHAR bBitResolution;
};

// Format type with a rate list, Audio 1.0 (0x24/2): 8 bytes, then bSamFreqType discrete rates
// of 3 bytes each, or for bSamFreqType 0 a continuous range (lower and upper rate).
struct UsbFormatTypeRates : UsbClassDescriptorHead {
    UCHAR bFormatType;
    UCHAR bNrChannels;
    UCHAR bSubframeSize;
    UCHAR bBitResolution;
    UCHAR bSamFreqType;
    ULONG SamFreq(UCHAR i) const {
        return UsbReadLe24(reinterpret_cast<const UCHAR*>(this) + 8 + 3 * i);
    }
    // The length that bSamFreqType calls for.
    ULONG ExpectedLength() const { return 8u + 3u * (bSamFreqType == 0 ? 2u : bSamFreqType); }
};

// Class-specific isochronous endpoint, Audio 1.0 (0x25/1, 7 bytes).
struct UsbAudioClassEndpoint1 : UsbClassDescriptorHead {
    UCHAR bmAttributes;
    UCHAR bLockDelayUnits;
    UCHAR wLockDelay[2];
};

// Class-specific isochronous endpoint, Audio 2.0 (0x25/1, 8 bytes).
struct UsbAudioClassEndpoint2 : UsbClassDescriptorHead {
    UCHAR bmAttributes;
    UCHAR bmControls;
    UCHAR bLockDelayUnits;
    UCHAR wLockDelay[2];
};

// MIDI-streaming header (0x24/1, 7 bytes).
struct UsbMsHeader : UsbClassDescriptorHead {
    UCHAR bcdMSC[2];
    UCHAR wTotalLength[2]; // the header and the jack descriptors
    USHORT MscVersion() const { return UsbReadLe16(bcdMSC); }
    USHORT TotalLength() const { return UsbReadLe16(wTotalLength); }
};

// MIDI IN jack (0x24/2, 6 bytes).
struct UsbMidiInJack : UsbClassDescriptorHead {
    UCHAR bJackType;
    UCHAR bJackID;
    UCHAR iJack;
};

// MIDI OUT jack (0x24/3): 7 bytes and a {source ID, source pin} pair per input pin.
struct UsbMidiOutJack : UsbClassDescriptorHead {
    UCHAR bJackType;
    UCHAR bJackID;
    UCHAR bNrInputPins;
    UCHAR SourceID(UCHAR pin) const { return reinterpret_cast<const UCHAR*>(this)[6 + 2 * pin]; }
    UCHAR SourcePin(UCHAR pin) const { return reinterpret_cast<const UCHAR*>(this)[7 + 2 * pin]; }
    ULONG ExpectedLength() const { return 7u + 2u * bNrInputPins; }
};

// MIDI-streaming endpoint (0x25/1): 4 bytes and the embedded jacks the endpoint carries.
struct UsbMsEndpoint : UsbClassDescriptorHead {
    UCHAR bNumEmbMIDIJack;
    UCHAR AssocJackID(UCHAR i) const { return reinterpret_cast<const UCHAR*>(this)[4 + i]; }
};

#pragma pack(pop)

static_assert(sizeof(UsbAcHeader1) == 8);
static_assert(sizeof(UsbAcHeader2) == 9);
static_assert(sizeof(UsbInputTerminal1) == 12);
static_assert(sizeof(UsbOutputTerminal1) == 9);
static_assert(sizeof(UsbInputTerminal2) == 17);
static_assert(sizeof(UsbOutputTerminal2) == 12);
static_assert(sizeof(UsbClockSource) == 8);
static_assert(sizeof(UsbClockSelector) == 5); // then the pins and bmControls, iClockSelector
static_assert(sizeof(UsbAsGeneral1) == 7);
static_assert(sizeof(UsbAsGeneral2) == 16);
static_assert(sizeof(UsbFormatType2) == 6);
static_assert(sizeof(UsbFormatTypeRates) == 8);
static_assert(sizeof(UsbAudioClassEndpoint1) == 7);
static_assert(sizeof(UsbAudioClassEndpoint2) == 8);
static_assert(sizeof(UsbMsHeader) == 7);
static_assert(sizeof(UsbMidiInJack) == 6);
static_assert(sizeof(UsbMidiOutJack) == 6); // then the pins and iJack
static_assert(sizeof(UsbMsEndpoint) == 4);
