#include "korvindel/source/media_info_library.h"

#include <dlfcn.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <mutex>

namespace korvindel::source {
namespace {

// The narrow-character entry points; the enums of the interface are passed as int.
using NewFn = void* (*)();
using DeleteFn = void (*)(void*);
using OpenFn = std::size_t (*)(void*, const char*);
using CloseFn = void (*)(void*);
using GetFn = const char* (*)(void*, int, std::size_t, const char*, int, int);
using GetIFn = const char* (*)(void*, int, std::size_t, std::size_t, int);
using OptionFn = const char* (*)(void*, const char*, const char*);

constexpr const char* kEntryPoints[] = {
    "MediaInfoA_New",
    "MediaInfoListA_New",
    "MediaInfoA_Delete",
    "MediaInfoListA_Delete",
    "MediaInfoA_Open",
    "MediaInfoListA_Open",
    "MediaInfoA_Open_Buffer_Init",
    "MediaInfoA_Open_Buffer_Continue",
    "MediaInfoA_Open_Buffer_Continue_GoTo_Get",
    "MediaInfoA_Open_Buffer_Finalize",
    "MediaInfoA_Close",
    "MediaInfoListA_Close",
    "MediaInfoA_Inform",
    "MediaInfoListA_Inform",
    "MediaInfoA_GetI",
    "MediaInfoListA_GetI",
    "MediaInfoA_Get",
    "MediaInfoListA_Get",
    "MediaInfoA_Output_Buffer_Get",
    "MediaInfoA_Output_Buffer_GetI",
    "MediaInfoA_Option",
    "MediaInfoListA_Option",
    "MediaInfoA_State_Get",
    "MediaInfoListA_State_Get",
    "MediaInfoA_Count_Get",
    "MediaInfoListA_Count_Get",
    "MediaInfoListA_Count_Get_Files",
};

constexpr int kInfoName = 0;  // kind of information: the parameter's name
constexpr int kInfoText = 1;  // kind of information: the value as text
constexpr int kSearchByName = 0;

struct Binding {
  std::mutex mutex;
  std::string library_name = "libmediainfo.so.0";
  void* module = nullptr;
  int uses = 0;
  NewFn new_fn = nullptr;
  DeleteFn delete_fn = nullptr;
  OpenFn open_fn = nullptr;
  CloseFn close_fn = nullptr;
  GetFn get_fn = nullptr;
  GetIFn get_i_fn = nullptr;
};

Binding& TheBinding() {
  static Binding binding;
  return binding;
}

bool CodesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The library converts file names and texts through the C locale's character set; in the
// plain "C" locale a non-ASCII path cannot be opened.
void EnsureUtf8Ctype() {
  if (CodesetIsUtf8()) return;
  std::setlocale(LC_CTYPE, "");
  if (!CodesetIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string Copy(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

void SetMediaInfoLibraryName(std::string_view name) {
  Binding& b = TheBinding();
  std::lock_guard lock(b.mutex);
  const std::string wanted = name.empty() ? "libmediainfo.so.0" : std::string(name);
  // Another library asked for: let go of the one kept loaded, unless a reading still uses it.
  if (wanted != b.library_name && b.module != nullptr && b.uses == 0) {
    dlclose(b.module);
    b.module = nullptr;
    b.new_fn = nullptr;
    b.delete_fn = nullptr;
    b.open_fn = nullptr;
    b.close_fn = nullptr;
    b.get_fn = nullptr;
    b.get_i_fn = nullptr;
  }
  b.library_name = wanted;
}

int BindMediaInfo() {
  Binding& b = TheBinding();
  std::lock_guard lock(b.mutex);
  if (b.module != nullptr) {
    ++b.uses;
    return 1;
  }
  void* module = dlopen(b.library_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return -1;
  for (const char* name : kEntryPoints) {
    if (dlsym(module, name) == nullptr) {
      dlclose(module);
      return -1;
    }
  }
  b.module = module;
  b.new_fn = reinterpret_cast<NewFn>(dlsym(module, "MediaInfoA_New"));
  b.delete_fn = reinterpret_cast<DeleteFn>(dlsym(module, "MediaInfoA_Delete"));
  b.open_fn = reinterpret_cast<OpenFn>(dlsym(module, "MediaInfoA_Open"));
  b.close_fn = reinterpret_cast<CloseFn>(dlsym(module, "MediaInfoA_Close"));
  b.get_fn = reinterpret_cast<GetFn>(dlsym(module, "MediaInfoA_Get"));
  b.get_i_fn = reinterpret_cast<GetIFn>(dlsym(module, "MediaInfoA_GetI"));
  EnsureUtf8Ctype();
  reinterpret_cast<OptionFn>(dlsym(module, "MediaInfoA_Option"))(nullptr, "CharSet", "UTF-8");
  b.uses = 1;
  return 1;
}

void ReleaseMediaInfo() {
  // The library stays loaded once bound: unloading it would lose its own start-up allocations
  // at every opened source, a leak that grows with every title a long session opens.
  Binding& b = TheBinding();
  std::lock_guard lock(b.mutex);
  if (b.uses > 0) --b.uses;
}

MediaInfoFile::MediaInfoFile() {
  Binding& b = TheBinding();
  if (b.new_fn != nullptr) handle_ = b.new_fn();
}

MediaInfoFile::~MediaInfoFile() {
  Binding& b = TheBinding();
  if (handle_ == nullptr) return;
  if (opened_) b.close_fn(handle_);
  b.delete_fn(handle_);
}

bool MediaInfoFile::Open(const std::string& path) {
  if (handle_ == nullptr) return false;
  opened_ = TheBinding().open_fn(handle_, path.c_str()) != 0;
  return opened_;
}

std::string MediaInfoFile::Get(StreamKind kind, std::size_t stream, const char* parameter) const {
  if (!opened_) return {};
  return Copy(TheBinding().get_fn(handle_, static_cast<int>(kind), stream, parameter, kInfoText,
                                  kSearchByName));
}

std::string MediaInfoFile::NameAt(StreamKind kind, std::size_t stream, std::size_t index) const {
  if (!opened_) return {};
  return Copy(TheBinding().get_i_fn(handle_, static_cast<int>(kind), stream, index, kInfoName));
}

}  // namespace korvindel::source
