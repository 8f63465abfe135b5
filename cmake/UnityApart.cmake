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

# Test files compiled on their own, outside their module's batches, for the same reason (a
# colour, a helper or a fixture named alike in a neighbour, or a namespace a neighbour opens).
kv_unity_apart(controlpanel tests/DevicePageTest.cpp tests/StatusSheetProcessTest.cpp)
kv_unity_apart(framework tests/SystemTest.cpp tests/TraceTest.cpp)
kv_unity_apart(gsm tests/PhoneKindsTest.cpp)
kv_unity_apart(installer tests/InstallStepsTest.cpp tests/ShippedPackageTest.cpp
    tests/WizardProcessTest.cpp)
kv_unity_apart(outside/wkf tests/SkinScreenshotTest.cpp)
kv_unity_apart(platform/base tests/RegistryTextTest.cpp)
kv_unity_apart(platform/controls tests/DateTimePickerTest.cpp tests/DialogKeyboardTest.cpp
    tests/ListViewTest.cpp tests/TabCtrlTest.cpp)
kv_unity_apart(platform/gdi tests/DrawTest.cpp tests/FrameworkTest.cpp tests/TextTest.cpp)
kv_unity_apart(platform/store tests/ObjectStoreRecoveryTest.cpp tests/ObjectStoreSalvageTest.cpp
    tests/ObjectStoreTest.cpp tests/RecordIndexTest.cpp tests/SortIndexTest.cpp)
kv_unity_apart(platform/ui tests/DisplayTest.cpp tests/InputTest.cpp tests/PopupTest.cpp
    tests/SharedScreenTest.cpp tests/ShellTest.cpp tests/WindowDCTest.cpp)
kv_unity_apart(plugins/addressbook tests/ContactListTest.cpp tests/SimCacheFileTest.cpp
    tests/SimReaderTest.cpp)
kv_unity_apart(plugins/messagewriter tests/SettingsPagesTest.cpp tests/SettingsStoreTest.cpp
    tests/SimulatorSendTest.cpp)
kv_unity_apart(simmanager tests/PopupWndTest.cpp)
kv_unity_apart(statistics tests/StatAppProcessTest.cpp tests/StatisticsViewsTest.cpp)
kv_unity_apart(tools/phonesim tests/FaultTest.cpp tests/GammuCheckTest.cpp tests/GammuClientTest.cpp
    tests/PhoneBookTest.cpp tests/SimSecurityTest.cpp tests/SmsTest.cpp)
kv_unity_apart(trafficmonitor tests/TrafficMeterTest.cpp)
