# A phone that reports a SIM with its PUK used up as "+CPIN: BLOCKED" instead of an error.
name = blockedreport
blocked_sim = report
