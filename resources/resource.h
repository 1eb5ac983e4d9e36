// Identifiers of the resources in kelvo.rc, shared by the resource script
// and the code that loads them.
#pragma once

#define IDD_PROGRESS 101
#define IDC_TEXT 111
#define IDC_SKIP 1000
#define IDC_CANCEL 1002
#define IDC_BAR 2000
#define IDC_COUNT 2001
