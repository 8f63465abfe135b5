# A GPRS card whose state is read with +CIND?, with +VIP.
name = mo190
manufacturer = Kestrune Cards
model = MO190 GPRS
revision = 1.1
serial = 350000000000024
commands = +VIP
indicators = call:0-1 service:0-1 call_setup:0-3
