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
kv_unity_apart(platform/controls CeCommandBar.cpp ComboBox.cpp DateTimeCtrl.cpp Edit.cpp
    HeaderCtrl.cpp ListBox.cpp ScrollBar.cpp SliderCtrl.cpp Static.cpp TreeCtrl.cpp)
