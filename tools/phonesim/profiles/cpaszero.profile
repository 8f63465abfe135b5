# A handset whose +CPAS answers 0 whatever its calls are doing; a caller who gives up only
# stops the rings.
name = cpaszero
manufacturer = Ondrel Mobile
model = OM-11
revision = 1.0
serial = 350000000000032
cpas = always_idle
caller_gone = silent
