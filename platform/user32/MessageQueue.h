// Message queues: one per thread, made on first need (a window made by the thread, a post
// to itself, a get or peek).
//
// Order in which GetMessageW and PeekMessageW find messages, as Windows gives them:
//   1. messages sent from other threads, each handed to its window's procedure at once
//      (never returned); a thread waiting in a SendMessageW serves those sent to it too;
//   2. posted messages, oldest first;
//   3. WM_QUIT, made when no posted message remains at all (window and range filters never
//      hide it; PM_NOREMOVE leaves it);
//   4. input (mouse and keys), oldest first; moves to one window coalesce into the last move;
//      a mouse message taken from the queue sets the cursor (WM_SETCURSOR) and a press
//      activates its top-level window first;
//   5. WM_PAINT for a visible window of the thread with an update region;
//   6. WM_TIMER, one pending per timer however many periods went by.
// Message times are timeGetTime(), the process's virtual clock in milliseconds.
#pragma once

#include "platform/user32/UserTypes.h"

// Null posts to the calling thread. ERROR_INVALID_WINDOW_HANDLE for a window that is gone.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID when the thread has no queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// On the window's thread the procedure is called directly; another thread serves the message
// inside its next get, peek or send while this one waits (serving what is sent to it).
// 0 with ERROR_INVALID_WINDOW_HANDLE for a window that is gone.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessageW on the window's thread; from another thread it queues and returns at once.
BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Filters: a window (messages of it and its children), null for all, (HWND)-1 for messages
// posted to the thread itself; a range of message numbers, 0 and 0 for all. 0 for WM_QUIT,
// -1 with ERROR_INVALID_WINDOW_HANDLE for a filter window that is gone, else nonzero.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits until the thread's queue has a message to find, or until it has served a message or
// task sent to the thread.
BOOL WaitMessage();
// Posts WM_CHAR (WM_SYSCHAR for a system key) for a key press that makes text: the text the
// input carried, else the US layout under the thread's key state; a character beyond the
// basic plane comes as its two surrogates. Nonzero for every key message.
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window (a WM_TIMER with a procedure calls that).
LRESULT DispatchMessageW(const MSG* message);
void PostQuitMessage(int exitCode);
// The time and the cursor position of the message last taken from the queue.
LONG GetMessageTime();
DWORD GetMessagePos();
// Whether the procedure runs for a message sent from another thread.
BOOL InSendMessage();
