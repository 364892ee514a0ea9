#pragma once
// The backup stream of one directory entry: the chunks every platform writes (attribute word, file data,
// times, Unix record) and the restore that rebuilds the entry from them. The chunk layouts are the
// contract between the two; the host frames and stores the chunks (platform/host/backup.h).
#include <cstdint>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/include/file/dir.h"
#include "platform/host/backup.h"

// Chunk kinds of the stream.
enum backup_chunk_kind : uint8_t {
  kChunkAttributes = 1,     // uint32 attribute word; bit 0x10 marks a directory
  kChunkWindowsStream = 2,  // a Windows backup stream (BackupRead format)
  kChunkReserved = 3,
  kChunkData = 4,           // the file's data bytes
  kChunkTimes = 5,          // uint64 modification time, uint64 creation time (ms since 1970)
  kChunkUnix = 6,           // the Unix record
  kChunkXattrs = 7,         // extended-attribute records
  kChunkInodeFlags = 8,     // uint32 Linux inode flags
  kChunkFileFlags = 10,     // uint32 file flags read by name
};

constexpr uint32_t kDirectoryAttribute = 0x10;
constexpr uint32_t kNoAttributeWord = 0xFFFFFFFFu;
// Data moves in pieces of this size.
constexpr uint64_t kBackupPieceSize = 16384;
// The fixed part of the Unix record; devices add 8 bytes, links 2 + 2 x (length + 1).
constexpr uint32_t kUnixRecordHeaderSize = 20;
constexpr uint32_t kUnixRecordDeviceSize = 28;
// An entry kind that no POSIX iterator reports: backed up, and restored, like a regular file (0).
constexpr uint32_t kFileKindAlsoRegular = 6;
// The largest Unix record the format can hold: a link target of 65535 units and its NUL.
constexpr uint32_t kUnixRecordMaxSize = 24 + 2 * 65535;

// What a backup reads once it has looked at the entry: the data of a regular file and the answers its chunks
// record. Both stay the opener's, and live until CommonBackupFile has returned.
struct backup_entry_view {
  ri_file* data = nullptr;                // null: no data chunk
  i_dir::iterator* attributes = nullptr;  // null: the look's own answers
};

// How CommonBackupFile reaches the entry its look (the directory's GetIterator or GetSelfIterator) saw.
// `data` asks for the file data (a regular file, no 0x4 flag). A failure is returned as it is, without the
// backup record, like the directory's own failure to open the entry.
class backup_entry_opener {
 public:
  virtual Common::Error Open(i_dir::iterator& look, bool data, backup_entry_view& out) = 0;

 protected:
  ~backup_entry_opener() = default;
};

// Backs up one entry of `directory` (null: the directory itself): chunks 1, 4, 5, 6 as they apply. A
// failure of the stream is a 0x40019 record with the fields "path" and "name" and the failure as reason.
//
// This form opens the data with the directory's OpenI by name after its look, so it reads whatever stands
// under the name by then: it suits a tree nobody else writes. On POSIX the backup of a directory request
// ("BKUP", PosixBackupFile) passes an opener that holds the entry instead. What a host may rely on there,
// when someone else can write the tree during a backup:
// - Every chunk of one entry's stream comes from the one object the backup looked at (the same file type,
//   device and inode), held from before its first chunk to after its last: data, times, owner, mode, link
//   target, extended attributes and inode flags. An entry that is replaced, renamed over or turned into a
//   link or a FIFO between the look and the hold fails that entry's backup with 0x40007 "Error occurred
//   while opening the file." and the entry's path, whether or not the backup could read the other object
//   (the hold needs no read permission); one removed in between fails with the errno-mapped error of the
//   hold (0x40011 "The specified file does not exist."). Nothing of the other object is in the stream.
// - The entry is first held beneath the directory by a descriptor that opens no object and follows no
//   symbolic link. Only once that is the entry looked at is a regular file or directory opened for reading,
//   through the held descriptor's /proc/self/fd name, which leads to that object and no other; links and
//   nodes are never opened. So no object but the one looked at is opened, not even briefly: a FIFO or device
//   put under the name is neither read nor opened (an open alone releases a FIFO's waiting writer, rewinds a
//   tape), and a backup never waits on one.
// - An entry the backup may not read fails with the errno-mapped error of its open (0x40014 "Access to the
//   file is denied.") when its data is wanted, and is otherwise backed up from the handle alone.
// - It needs /proc: without it a regular file or directory fails with 0x4000E "The operation is not
//   supported." whose fields "path1" and "path2" are the entry's path and "/proc/self/fd"; the extended
//   attributes of a link or node are read through /proc/self/fd too, and without /proc their chunk 7 is
//   empty.
// - What the object itself holds may still change while it is read (someone who may write the file writes
//   it): its data chunk is what the reads returned, not a snapshot.
// - Not covered: the directory's own path and the directories above it. They are resolved by name when the
//   entry is looked at and again when it is held; a directory above the one the host passed, changed in
//   between, makes the entry fail as changed, and one changed before the backup starts is simply where the
//   backup reads.
Common::Error CommonBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context);
Common::Error CommonBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context,
                               backup_entry_opener& opener);
// The work of CommonBackupFile once the entry is open (data null: no data chunk).
Common::Error CommonBackupFile(ri_file* data, i_dir::iterator* entry, BackupContext& context);
// Copies the file's data into one chunk, in pieces of at most 16384 bytes.
Common::Error BackupPlainStream(ri_file& data, BackupChunkWriter& chunk, BackupContext& context);

// Writes one small chunk of `size` bytes (one buffer, one Write); the sink's or the writer's error on failure.
Common::Error WriteSmallChunk(BackupChunkSink& sink, int32_t kind, const void* content, uint64_t size);

// The Windows backup stream header (20 bytes, little-endian, packed).
struct windows_stream_header {
  uint32_t id;
  uint32_t attributes;
  int64_t size;
  uint32_t nameSize;
} __attribute__((packed));
static_assert(sizeof(windows_stream_header) == 20);

namespace RestoreHelpers {

// What the caller of a restore may rely on:
// - Until the stream has ended without a failure, what stands under the name stays exactly as it was:
//   nothing, or the old entry with its content, mode, owner, times and attributes. A regular file is built
//   aside (the common processor: under a temporary name of its own in the same directory; POSIX: without a
//   name, in a staging directory or beside the item, below), on POSIX a node too; a failure or a cancel before the end
//   returns its error and removes it. Only a link (POSIX), whose content is its target, and a directory
//   take a free name before the end; a link is removed again if the restore then fails.
// - At the end the complete item gets its times, owner and mode and then takes the name: a regular file
//   replaces a file, link or node that stands there; a link or node fails with 0x40013 where anything
//   stands. A failure to set times, owner or mode is reported and the restored item keeps the name; the
//   callback's answer 2 makes it a success, without a callback the failure stays the result.
// - A directory takes its name at once: a directory already under the name (a real one, not a link to one)
//   is reused as it stands, whoever put it there, and gets the recorded owner, mode and times; anything
//   else under the name fails with 0x40013 and is left untouched. A directory is never removed.
// - A mode, owner or group of 0xFFFFFFFF in the Unix record means none and is not applied. An item the
//   restore made whose mode is not recorded ends with the directory's default modes (POSIX: 0644, 0755 for
//   a directory, under the umask), whatever it was created with while the restore ran.
// - Every finish step runs (times, owner, mode, the attributes the kernel would clear on an owner change);
//   the first failure is the one reported. Where the owner cannot be set, the mode is applied without
//   its set-user-id and set-group-id bits.
// - A new item takes the target's default ACL as any new entry does; an access ACL recorded among a regular
//   file's extended attributes replaces it. Directories, links and nodes get no extended attributes back.
// When someone else can write the target directory while the restore runs (POSIX), the host may also rely
// on this:
// - The restore opens the target directory once, by the path the host passed, and works beneath that
//   descriptor from then on: the entry is made, finished, placed and, on failure, removed there, even when
//   the directory is moved away or replaced by a link meanwhile.
// - Nobody else can put their object in the place of an item between its making and the restore's use of
//   it, and the object the restore puts under the item's name is the one it built, in every way it builds
//   one. A regular file is made open, so its descriptor is that very file: without a name (O_TMPFILE) where
//   the file system can and this process can link it (learnt before any data is written: its descriptor
//   itself, or its /proc/self/fd name followed), taking its name once complete with one link where the name
//   is free. Otherwise, and to replace what stands under the name, it is built (or given a second name) in a
//   staging directory of its own, from where one rename puts it under its name. A node is made, held and
//   checked in a staging directory too, and takes its name once complete only where nothing stands. A
//   directory or link is made under its name, never over anything, and then opened without following a
//   link. A link must be the one made: its target exactly, one name and the new-entry owner (below); any
//   other link then under the name, one with the same target included, fails with 0x40013 and is left
//   exactly as it was, never given an owner (a link the restore made and cannot tell is removed). A
//   directory is used as it stands, whether it is the one made or one renamed over it meanwhile, empty or
//   not (which gives its mover nothing they could not do: whoever can rename entries of the target can also
//   replace them), but never a staging directory, and anything but a directory then under the name fails
//   with 0x40013 and is left as it was.
// - A staging directory (".rstr-" and random letters) is made beneath the target with mode 01700, owned as
//   the restore's new entries are, held by its descriptor and checked, once open, to be an empty directory
//   of that owner; then it must carry the mark (below). One that does not, while this file system's mkdir
//   keeps the mark, is another empty directory of that owner renamed into its place (which its mover could
//   remove as well): it is removed, while its name still holds it, and another staging directory made, up
//   to eight times; then the restore fails with 0x4000A (errno ESTALE) naming the item. What stands under
//   a staging directory's name never makes the restore build anywhere else. Nobody else can make, rename or
//   remove anything in a staging directory. It is removed again, while its name still holds it, as soon as
//   the item has its name; one that someone moved away is left, empty, where they put it. A staging
//   directory that cannot be removed fails the restore with the system's error (the item keeps its name).
// - The mark of a staging directory is its mode: a directory with the sticky bit set that grants its group
//   and others nothing. No restore ever uses a directory so marked as one of the stream's (it fails with
//   0x40013 and is left alone), under whatever name it is found, so a staging directory that is still in use,
//   or that a killed restore left, never gets a stream's owner or mode, nor does anything in it. Nobody
//   but its owner (the restoring user) can change the mode of a directory, so another user can neither
//   forge the mark on a staging directory's behalf nor take it off one; the mode they give a directory of
//   their own only makes the restore refuse that directory, which they could keep from it anyway. A
//   directory the stream itself records with such a mode is refused like one when a later restore comes to
//   reuse it.
// - Whether the file system holds the mark is learnt from the restore's own objects alone, once per restore.
//   Where a staging directory shows no mark and grants group and others no write (so nobody else can act
//   inside it), a probe directory made inside it with the mark's mode shows whether this file system's
//   mkdir keeps the sticky bit. Where mkdir drops it (a mount that applies the sticky bit at chmod only),
//   the mark is set through the staging directory's descriptor and read back through it, and the restore
//   works as anywhere else. Only where it does not read back does the file system "cannot hold the mark":
//   a regular file is then built beside the item (next point), and a node cannot be restored (0x4000E).
//   What the host may not rely on there: on a file system whose mkdir drops the mark, an empty directory of
//   the same owner renamed into the staging directory's place between its making and its open cannot be
//   told from the one made; and until its descriptor has marked it, the staging directory is an empty
//   unmarked directory of that owner, which another restore reuses as a directory item if someone renames
//   it to that item's name meanwhile. So a regular file built in such a staging directory gets its set-id
//   bits and capability as one built beside the item does (next point): only once it stands under its
//   name alone; and every item renamed from there is looked at again after the rename, as beside the item.
//   The mark set through the descriptor is read back through it: it must show the mark, on the object held
//   and of the owner it had. The probe directory must be removed again: where it cannot be, the
//   restore fails with the system's error. A file system that gives every new directory write for group or
//   others never yields a staging directory, and its restores of nodes and of files that need one fail as
//   above.
// - Beside the item (a temporary name in the target itself, which anyone who can rename entries there can
//   swap at any moment) nothing is decided on that name. Where the name is free the file's own descriptor
//   is linked under it, so what takes the name is that file, and the temporary name is removed while it
//   still leads to the file (an object someone renames to it in between may go with it). Where something
//   stands under the name, a rename by the temporary name replaces it and the name is looked at afterwards.
//   The set-user-id and set-group-id bits and the file capability are held back by the finish and applied
//   through the descriptor only once the name leads to the file and the file has that one name (which
//   changes its ctime, not the times restored). Otherwise the restore fails with 0x40009, never reports
//   another user's object under the name as its item, and its own file, wherever it was moved, has neither
//   privilege (unless taking them off failed: below). A file that lost every name by then, where what
//   stands under the name is of the new-entry owner (another restore replaced it), took the name and
//   counts as placed, here and from a staging directory alike. So no temporary the other user can reach
//   ever carries a set-id bit or a capability, and a restore killed at any point leaves none there.
// - Each item is held, once made, by a descriptor that did not follow a link, whose device and inode tell
//   whether a name still leads to it; times, owner, mode and attributes go through it, never through a name,
//   so nothing is ever applied to another entry (where the kernel decides what a descriptor reaches: not on
//   FUSE, below). What the restore opens as a node it made must show
//   everything the restore asked for: the kind, one name, no mode bit beyond the one it was made with, the
//   device numbers and the owner; the staging directory the owner and no entry. Otherwise the restore fails
//   with 0x4000A and leaves it alone. Nothing is decided on a time stamp or on what a file system may add at
//   creation (an inherited ACL, a label). The owner is the effective user's or, where the file system gives
//   new entries someone else (a squashed share, a mount with uid=), the one a probe file made beneath the
//   directory gets; an object of that owner is not told apart, and that owner can enter the staging
//   directory.
// - Where the file system cannot rename without replacing, a node takes its name as a second name made
//   only where nothing stands.
// - A regular file's set-user-id and set-group-id bits and its file capability are given as one, after its
//   mode: where either step fails, what was given is taken off again, the file has neither and the failure
//   is reported (a file that took its name keeps it). An item that fails keeps no privilege the restore
//   gave it: the set-user-id and set-group-id bits and the file capability are taken off through its handle
//   before it is removed, or left wherever someone else moved it. (A directory is never removed; one that
//   fails keeps the mode its finish gave it.)
// - Every taking off is checked: after a failed step, before a file gets a name someone else may reach
//   (beside the item, or from a staging directory that stood unmarked), and where a second name appears
//   once they are given. Where it fails, a file that has no name yet (unnamed, or only in the staging
//   directory) never gets the item's name: it is discarded, and what stood under the name stays. A file
//   that already stands under its name keeps that name, with what could not be taken off (the name holds
//   the old entry or the new one, never none). Either way the failure is reported, with the take-back's
//   failure behind it in the error's chain.
// - On a FUSE file system a user-space server decides what a descriptor's owner, mode or attribute change
//   reaches, and may serve it by the path it has for the descriptor (bindfs does): there such a change goes
//   where the server's path leads, so whoever can rename entries in its backing store decides which object
//   it reaches, and the guarantees above that rest on descriptors hold only as far as the server keeps
//   them. Whether an item is on FUSE is asked of the file system that holds it: the target's, learnt once
//   per restore from its descriptor (fstatfs), for every item on the target's device; a directory reused
//   under the name that lies on another (a file system mounted there) is asked through its own descriptor.
//   Where fstatfs fails, of the target or of such a directory, that file system counts as FUSE. There the
//   restore gives no set-user-id or set-group-id bit and no file capability, to any item: it applies the
//   mode without them and reports each as an owner that cannot be set is reported (0x40014, errno EPERM;
//   the callback's answer decides, without a callback the failure is the result). And where anyone but
//   the restoring user may write the target as the mount shows it (group or others may write it, sticky or
//   not, or another user owns it), no device node is made there (0x4000E, as where the file system cannot
//   hold the mark).
// - In the staging directory, before the item takes its name, the restore checks that its temporary name
//   still holds it; where anything else stands there it fails with 0x40009 and the name is left as it was.
//   A directory must still stand under its name at the end, else 0x40009 as well; a link, placed when made,
//   is not looked at again.
// - A node's mode and times, and those of a directory the restore may not read, are set through
//   /proc/self/fd; so is the link that names an unnamed file where the kernel does not let its opener link
//   the descriptor itself. Without /proc a node's step fails with an error whose second path is
//   "/proc/self/fd"; a file that neither way could name is built aside instead, as known before its data.
// What the host may not rely on: directories above the one it passed are followed as they stand when the
// restore opens the target; whoever can change those picks the directory the restore works in. And where
// the other writer can rename entries, the item the restore placed may be moved away again after it took
// the name; what happens to it then is theirs.
constexpr uint32_t kNoUnixValue = 0xFFFFFFFFu;
// The mode a node is made with when none is recorded.
constexpr uint32_t kDefaultNodeMode = 0644;
// Set-user-id and set-group-id: dropped from the mode when the owner could not be set.
constexpr uint32_t kSetIdBits = 06000;

// A name for building an item aside: random, in the directory's own namespace, ASCII only.
std::u16string NewStagingName();

// The entry being restored: one per restore.
class RestoreItem {
 public:
  RestoreItem(o_dir* directory, const char16_t* name) : directory(directory), name(name) {}
  RestoreItem(const RestoreItem&) = delete;
  RestoreItem& operator=(const RestoreItem&) = delete;
  // Closes the file; an item other than a directory that never took its name is removed.
  ~RestoreItem();

  // An item other than a directory that the finish did not put under its name goes when the restore ends.
  bool IsToBeRemoved() const { return kindCreated != -1 && kindCreated != kFileKindDirectory && !placed; }
  // Where the item stands now: its temporary name while it is built aside, else its name.
  const char16_t* EntryName() const { return stagingName.empty() ? name : stagingName.c_str(); }
  // Lets `failure` replace the item's error; a code of 0 or `ignoredCode` leaves it empty. True when empty.
  bool Accept(Common::Error failure, uint32_t ignoredCode);
  // Accept of the directory's stored error, moved out.
  bool TakeDirectoryError(uint32_t ignoredCode);
  // A finish step's result: `failure` becomes the item's error only when it holds none yet. A code of 0 or
  // `ignoredCode` is success. True on success.
  bool Note(Common::Error failure, uint32_t ignoredCode);

  int32_t kindCreated = -1;    // -1 until the item exists, then its entry kind
  o_dir* directory;            // not owned
  const char16_t* name;        // not owned
  // Where the common processor builds a regular file: a temporary name of its own in the directory; empty:
  // the item stands under `name`. The POSIX restore keeps where its item stands itself and leaves it empty.
  std::u16string stagingName;
  ro_file* FileTarget = nullptr;  // the open regular file, owned
  Common::Error error;         // the first failure
  bool reused = false;         // an existing directory, used as it stands
  bool placed = false;         // the finish has put the complete item under its name
};

// What MayCreate asks to be made.
struct entry_request {
  uint32_t kind;            // an entry kind (0 regular file, 1 to 4 node, 5 link, 128 directory)
  uint32_t mode = 0;        // nodes: the recorded mode
  uint32_t major = 0;
  uint32_t minor = 0;
  const char16_t* target = nullptr;  // links
};

class RestoreChunkProcessor {
 public:
  virtual ~RestoreChunkProcessor();
  // `reader` is owned; the processor may take it (leaving it null).
  virtual Common::Error ProcessChunk(uint8_t kind, i_file*& reader, RestoreContext& context) = 0;
  virtual Common::Error DoRestore(RestoreContext& context) = 0;
  // A Windows stream the processor handles itself (empty: consumed), or 0x4000E to leave it to the caller.
  virtual Common::Error ProcessWinntStream(i_file* reader, const windows_stream_header* header,
                                           BackupCallback* callback) = 0;
};

class CommonRestoreChunkProcessor : public RestoreChunkProcessor {
 public:
  CommonRestoreChunkProcessor(o_dir* directory, const char16_t* name);
  ~CommonRestoreChunkProcessor() override;
  Common::Error ProcessChunk(uint8_t kind, i_file*& reader, RestoreContext& context) override;
  Common::Error DoRestore(RestoreContext& context) override;
  Common::Error ProcessWinntStream(i_file* reader, const windows_stream_header* header,
                                   BackupCallback* callback) override;

  RestoreItem& Item() { return *item_; }

 protected:
  // How the item is made, its attributes are set and it takes its name. The defaults are the directory's
  // own operations; a platform replaces them where those path-based calls are not safe on a tree someone
  // else can change. Each answers its failure, empty on success.
  //
  // CreateEntry makes the item where the restore builds it: a regular file under a temporary name of the
  // item's (stagingName), left open in FileTarget; a directory in place, an existing real directory reused
  // (reused set); the defaults make links and nodes in place, under the name. Every operation after it acts
  // on the item's EntryName. PlaceEntry puts the complete item under its name, once, at the end.
  virtual Common::Error CreateEntry(const entry_request& request);
  virtual Common::Error PlaceEntry();
  // Either may be kNoUnixValue: that one stays as it is, and the value is never passed on as an id.
  virtual Common::Error SetEntryOwner(uint32_t owner, uint32_t group);
  virtual Common::Error SetEntryMode(uint32_t mode);
  // The mode of an item the restore made when none is recorded. The default does nothing: the directory's
  // Create and CreateDir already gave their defaults.
  virtual Common::Error SetEntryDefaultMode();
  // Only for items without a FileTarget (a file's times are set on the open file).
  virtual Common::Error SetEntryTimes(int64_t modification, int64_t creation, int64_t access);
  // Attributes an owner or mode change would clear (file capabilities), set once both are applied. The
  // default has none.
  virtual Common::Error SetEntryLateAttributes();

  bool MayCreate(const entry_request& request);
  // Steps after the data: attribute word, times, owner and mode (or the default mode), late attributes,
  // file flags; the item's error, or empty where the callback let the restore go on.
  Common::Error Finish(RestoreContext& context);
  // What stands under `name` in the directory, not following links; null when nothing does or the
  // directory cannot list.
  std::unique_ptr<i_dir::iterator> LookUp(const char16_t* name);
  // Its entry kind; kNoUnixValue when nothing stands there or the directory cannot tell.
  uint32_t EntryKind(const char16_t* name);
  bool ApplyDOSAttributes(uint32_t attributes);
  // True when the recorded owner and group now hold (also when none is recorded); false when they could
  // not be set, even where that is accepted silently.
  bool ApplyUnixOwner(uint32_t owner, uint32_t group);
  bool ApplyUnixPermissions(uint32_t mode);
  bool ApplyDefaultPermissions();
  bool ApplyTimes(uint64_t modification, uint64_t creation, uint64_t access);
  bool ApplyFileFlags(uint32_t flags);
  // Reads exactly `size` bytes; a reader error becomes the item's error and the result.
  Common::Error ReadExactly(i_file& reader, void* buffer, uint64_t size);

  uint64_t modificationTime_ = 0;
  uint64_t creationTime_ = 0;
  uint32_t attributes_ = kNoAttributeWord;
  uint32_t fileFlags_ = 0;
  struct unix_header {
    uint32_t size = 0;  // 0: no Unix record received
    uint32_t kind = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0;
  } unix_;
  RestoreItem* item_;
};

// The callback's answer on a failed owner or mode (2 without a callback).
uint32_t Ask4SecurityWriting(RestoreItem& item, RestoreContext& context);
// Copies a plain data chunk into the target; all-zero pieces become holes.
Common::Error RestorePlainStream(i_file& reader, ro_file& target, uint64_t limit, BackupCallback* callback);
Common::Error RestoreWindowsStream(RestoreChunkProcessor& processor, i_file& reader, ro_file& target,
                                   BackupCallback* callback);

}  // namespace RestoreHelpers

// The exact write: all of `size` bytes or, when fewer go and no error is stored yet, 0x40004 "The disk is
// full.".
void WriteExactly(o_file& file, const void* buffer, uint64_t size);
