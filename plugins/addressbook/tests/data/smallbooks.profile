# A plain 27.007 phone with small phone books, so a whole read takes a few chunks.
name = smallbooks
manufacturer = Kestrune
model = KV-100 GSM
revision = 1.00
serial = 351234567890123
dial_ok = connect
phonebook = SM:25:20:14 ME:12:20:18
