# A handset whose state is read with +CIND? (call, service, call set-up) instead of +CPAS.
name = nokia6310
manufacturer = Nokia
model = Nokia 6310i
revision = V 5.10
serial = 350000000000008
without = +CPAS
dial_ok = immediate
indicators = call:0-1 service:0-1 call_setup:0-3
