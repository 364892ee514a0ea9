#pragma once
// A view of a machine with `disks` disks: disk groups of up to eight disks, each disk with two pieces, one
// space per disk holding a volume with its file system, an operating system per group, optionals set and
// unset in turn; target and source are one computer. Shared by the round-trip test and the benchmark.
#include <memory>
#include <string>

#include "xidl/disk_model_common.h"

namespace disk_fixture {

inline std::u16string Text(const char16_t* stem, size_t n) {
  std::u16string text = stem;
  for (char c : std::to_string(n)) text.push_back(static_cast<char16_t>(c));
  return text;
}

inline std::shared_ptr<DiskManagement::View> LargeView(size_t disks) {
  using namespace DiskManagement;
  auto computer = std::make_shared<Computer>();
  computer->ID = 1;
  computer->IsLocal = true;
  std::shared_ptr<DiskGroup> group;
  for (size_t i = 0; i < disks; ++i) {
    if (i % 8 == 0) {
      group = std::make_shared<DiskGroup>();
      group->ID = static_cast<uint32_t>(i / 8);
      group->FriendlyName = Text(u"group ", i / 8);
      computer->Groups.push_back(group);
      auto os = std::make_shared<OperatingSystem>();
      os->ID = group->ID;
      os->Type = OS_TYPE_LINUX;
      os->SpaceID = Core::CheckedOptional<uint32_t>(static_cast<uint32_t>(i));
      os->VersionInformation.OSVersion = Core::CheckedOptional<Version>(Version{6, 1, static_cast<uint32_t>(i)});
      os->PossibleBootTypes = {1, 2};
      computer->OperatingSystems.push_back(os);
    }
    auto disk = std::make_shared<Disk>();
    disk->ID = static_cast<uint32_t>(i);
    disk->Size = 1000000000ull + i;
    disk->SectorSize = 512;
    disk->GroupID = group->ID;
    disk->DeviceName = Text(u"/dev/sd", i);
    disk->Strid = Text(u"disk-", i);
    disk->HasMbr = i % 2 == 0;
    auto first = std::make_shared<SubDisk>(SubDisk{disk->ID, 2048, 1000000});
    auto second = std::make_shared<SubDisk>(SubDisk{disk->ID, 1002048, 5000000});
    disk->SubDisks = {first, second};
    auto space = std::make_shared<Space>();
    space->ID = static_cast<uint32_t>(i);
    space->Size = 6000000;
    space->SubDisks = {first, second};
    space->GroupID = group->ID;
    auto volume = std::make_shared<Volume>();
    volume->Letter = i % 3 == 0 ? u"C" : u"";
    volume->Strid = Text(u"vol-", i);
    volume->HiddenType = i % 5 == 0 ? HM_NT : HM_NONE;
    volume->MountPoints = {Text(u"/mnt/", i), u"/"};
    if (i % 2) volume->UniqueID = Core::CheckedOptional<std::u16string>(Text(u"uid-", i));
    auto fs = std::make_shared<FileSystem>();
    fs->Label = Text(u"label ", i);
    fs->FSType = u"ext4";
    fs->BlockCount = 1000 + i;
    if (i % 2 == 0) fs->InodeCount = Core::CheckedOptional<uint64_t>(4096);
    fs->FATCount = Core::CheckedOptional<uint8_t>(2);
    volume->VolumeFileSystem = fs;
    space->SpaceVolume = volume;
    group->Spaces.push_back(space);
    group->Disks.push_back(disk);
    computer->Disks.push_back(disk);
  }
  auto view = std::make_shared<View>();
  view->Script = "probe all";
  view->ID = 3;
  view->Password = u"view password";
  view->Target = computer;
  view->Source = computer;
  view->TargetIdentifier.SliceUri = u"bsp://archive/slice";
  return view;
}

}  // namespace disk_fixture
