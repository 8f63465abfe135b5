# A phone that keeps to TS 27.007 / 27.005 and nothing more.
name = generic
manufacturer = Kestrune
model = KV-100 GSM
revision = 1.00
serial = 351234567890123
dial_ok = connect
