// Partition type bytes: their labels and the rules keyed on them.
#include "app/mbr.h"

// Compares a type byte with known values; the formatting rule and the labels share one DOS test.
int IsDOSPartitionType(uint8_t OSType) {
  return OSType == kTypeDOS12 || OSType == kTypeDOS16 || OSType == kTypeDOSBig;
}

int IsFormattableType(uint8_t OSType) {
  return IsDOSPartitionType(OSType) || OSType == kTypeZIDAZUR;
}

int IsFAT12Type(uint8_t OSType) { return OSType == kTypeDOS12; }

// Nonzero makes DecodePartitionEntry compute cylinders from the sector fields, not the CHS bytes.
int UsesBlockFields(uint8_t OSType) { return OSType == kTypeZIDAZUR; }

// Every label has seven characters, the width MakePartitionLine pads to.
const char* PartitionTypeLabel(uint8_t OSType) {
  if (OSType == kTypeEmpty) return "       ";
  if (IsDOSPartitionType(OSType)) return "  DOS  ";
  if (OSType == kTypeExtended) return "Ext-DOS";
  if (OSType == kTypeZIDAZUR) return "ZIDAZUR";
  return "Non-DOS";
}
