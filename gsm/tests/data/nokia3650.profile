# A handset of the row whose memory names depend on the speed change.
name = nokia3650
manufacturer = Nokia
model = Nokia 3650
