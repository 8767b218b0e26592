// The screens of a disk whose table is read-only because of what it holds
// (app/disk_content.h) or because the disk refuses writes: the notice shown as the list opens, and
// the answer to every key of the list that would change the disk.
#pragma once
#include "app/app.h"
#include "app/disk_content.h"
#include "app/screens.h"

// "Disk Holds Data" with what was found; waits for Esc.
void ContentNotice(const DiskContent* content);
// "Image Is Read-Only": the disk says it is write-protected; waits for Esc.
void WriteProtectNotice();
// Ins, Del and Enter on a read-only list: "Partition Table Read-Only".
int readonly_refusal(menu_t* menu, int pos);
