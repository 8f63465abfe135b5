# A GSM module: audio set with ^SNFS and ^SGCONF, no phone book of its own.
name = mc35
manufacturer = SIEMENS
model = MC35
revision = REVISION 02.00
serial = 350000000000019
commands = ^SNFS ^SGCONF
no_phonebook = ME
volume = 0-4
