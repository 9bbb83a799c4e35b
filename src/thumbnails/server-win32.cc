// The DLL as a COM in-process server: its class factory, the four exports
// that COM and regsvr32 call, and the registry keys that tell Explorer to
// ask it for the thumbnails of .kru files.

#include <windows.h>
#include <olectl.h>
#include <shlobj.h>

#include <new>
#include <string>

#include "class_ids.h"
#include "thumbnail_provider.h"

namespace torvane {

namespace {

// Set by DllMain and read by module_path. GetModuleFileNameW takes null for the running program,
// so without it the registry would get the path of the host, such as regsvr32.
HMODULE g_module = nullptr;
LONG g_server_locks = 0;

class ClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID interface_id, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The one factory lives as long as the DLL: LockServer counts instead.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID interface_id, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* provider = new (std::nothrow) ThumbnailProvider();
    if (!provider) return E_OUTOFMEMORY;
    // The new provider starts with one reference, held here. A successful QueryInterface adds the
    // caller's, and the Release below takes the count from 2 to 1. For an interface it lacks, the
    // count goes from 1 to 0 and the provider deletes itself.
    const HRESULT result = provider->QueryInterface(interface_id, object);
    provider->Release();
    return result;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&g_server_locks);
    else
      InterlockedDecrement(&g_server_locks);
    return S_OK;
  }
};

ClassFactory g_factory;

// A key under HKEY_CLASSES_ROOT and its values, the default one first.
struct RegistryValue {
  const wchar_t* name;  // null: the key's default value
  std::wstring text;
};

bool write_key(const std::wstring& key, const RegistryValue* values, size_t count) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
    return false;
  bool written = true;
  for (size_t i = 0; i < count; ++i) {
    const std::wstring& text = values[i].text;
    // REG_SZ data is counted in bytes and includes the ending null: "Apartment" has 9 characters,
    // so (9 + 1) * 2 = 20 bytes.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    written = written && RegSetValueExW(opened, values[i].name, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(text.c_str()),
                                        bytes) == ERROR_SUCCESS;
  }
  // The close stands first in the condition so that the handle is closed even after a failed
  // write.
  return RegCloseKey(opened) == ERROR_SUCCESS && written;
}

std::wstring class_key() { return std::wstring(L"CLSID\\") + kThumbnailProviderClassIdText; }
std::wstring handler_key() { return std::wstring(L".kru\\ShellEx\\") + kThumbnailHandlerKey; }

std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A return equal to the buffer's size means that the path was cut off, so the buffer doubles
    // and the call is made again: 260, 520, 1040 and so on to 33280 characters, where the check
    // against 32768 gives up. An empty string stands for failure.
    const DWORD length = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// The handler's key names this class, and not another's that came later.
bool handler_is_ours() {
  wchar_t value[64] = {};
  // Room is kept for an ending null: 64 characters make 128 bytes, of which 126 are offered. A
  // longer value fails the call and so counts as another's handler.
  DWORD bytes = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, handler_key().c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                   value, &bytes) != ERROR_SUCCESS)
    return false;
  return lstrcmpiW(value, kThumbnailProviderClassIdText) == 0;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

STDAPI DllUnregisterServer();

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID class_id, REFIID interface_id, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(class_id, kThumbnailProviderClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(interface_id, object);
}

STDAPI DllCanUnloadNow() {
  // S_OK lets COM unload the DLL, so both counts must be zero: a provider still held, or a lock
  // taken through LockServer, needs the code to stay loaded.
  return g_live_objects == 0 && g_server_locks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
  const std::wstring path = module_path();
  if (path.empty()) return SELFREG_E_CLASS;
  const RegistryValue class_values[] = {{nullptr, L"torvane KORU thumbnail provider"}};
  const RegistryValue server_values[] = {{nullptr, path}, {L"ThreadingModel", L"Apartment"}};
  const RegistryValue handler_values[] = {{nullptr, kThumbnailProviderClassIdText}};
  // The handler key is written last, so .kru files point at the class only once its server path is
  // in place. The counts passed must match the arrays above. The first failure skips the remaining
  // writes, and DllUnregisterServer then removes what was written.
  if (!write_key(class_key(), class_values, 1) ||
      !write_key(class_key() + L"\\InprocServer32", server_values, 2) ||
      !write_key(handler_key(), handler_values, 1)) {
    DllUnregisterServer();
    return SELFREG_E_CLASS;
  }
  // Explorer keeps thumbnails by association; tell it that they changed.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return S_OK;
}

STDAPI DllUnregisterServer() {
  if (handler_is_ours()) RegDeleteTreeW(HKEY_CLASSES_ROOT, handler_key().c_str());
  const LSTATUS removed = RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key().c_str());
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  // A class key that is already gone counts as success, so unregistering a second time still gives
  // S_OK.
  return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
