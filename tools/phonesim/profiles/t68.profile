# A handset that reports call progress with *ECAV once *ECAM=1 is set, hangs up with +CHUP,
# answers a voice dial with OK at once and is dialled by key presses.
name = t68
manufacturer = ERICSSON
model = T68
revision = R2A
serial = 520000000000004
commands = *ECAM +CKPD
dial_ok = immediate
phonebook = SM:250:40:18 ME:500:40:18
