# Sources compiled on their own, outside their target's batches (KV_UNITY): each defines a
# file-local name (a trace accessor, a class's registration, a layout struct) that a neighbour in
# the same batch defines too.
function(kv_unity_apart dir)
    if(CMAKE_UNITY_BUILD)
        list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/${dir}/ OUTPUT_VARIABLE sources)
        set_source_files_properties(${sources} DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
endfunction()

kv_unity_apart(framework bench/TraceBench.cpp)
kv_unity_apart(gsm DeviceThread.cpp GSMDeviceIdentification.cpp GSMDeviceTransactions.cpp
    GSMDeviceUnsolicited.cpp GSMMonitor.cpp GSMOffSession.cpp GSMOnSession.cpp GSMSession.cpp
    GSMSessionCalls.cpp GSMSessionLogon.cpp GSMSessionNetwork.cpp GSMSessionSms.cpp NetworkList.cpp
    NumberExtractor.cpp bench/SessionBench.cpp)
kv_unity_apart(outside/facadel UIPreferences.cpp)
kv_unity_apart(outside/wkf SkinDropTree.cpp)
kv_unity_apart(platform/base Process.cpp)
kv_unity_apart(platform/controls CeCommandBar.cpp ComboBox.cpp DateTimeCtrl.cpp Edit.cpp
    HeaderCtrl.cpp ListBox.cpp ScrollBar.cpp SliderCtrl.cpp Static.cpp TreeCtrl.cpp)
kv_unity_apart(platform/gdi Draw.cpp GdiObject.cpp)
kv_unity_apart(platform/ui Notification.cpp Shell.cpp)
kv_unity_apart(platform/win MessageQueue.cpp SharedObjects.cpp StreamDevice.cpp Sync.cpp Thread.cpp
    WinThread.cpp)
kv_unity_apart(plugins/addressbook AddressDlg.cpp AddressService.cpp SimCacheFile.cpp
    SkinableContactList.cpp SkinableFlatContactList.cpp)
kv_unity_apart(plugins/boxes BoxService.cpp)
kv_unity_apart(plugins/messagewriter MessageWriterService.cpp SettingsPages.cpp)
kv_unity_apart(plugins/phone PhoneDlg.cpp PhoneService.cpp SettingsSkin.cpp)
kv_unity_apart(plugins/sms SmsFolders.cpp)
kv_unity_apart(plugins/sms/widgets MessageInfo.cpp)
kv_unity_apart(tools/phonesim PhoneBooks.cpp PhoneCalls.cpp PhoneStatus.cpp)

