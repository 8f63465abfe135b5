#pragma once
// The library's trace part "SMS" and its translator (opened on "\Sms.lan" by the service).

#include "framework/Trace.h"
#include "framework/Translator.h"

CPartTrace& SmsTrace();
CServiceTranslator& SmsTranslator();
