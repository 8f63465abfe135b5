"""Independent SMS codec used by the codec tests: python-gammu run as a separate program.

Reads one command per line from stdin and writes one answer line per command:
  decode HEX            -> TAB-separated fields of the decoded PDU (see fields())
  encode K=V K=V ...    -> hex of an SMS-SUBMIT PDU built by the oracle (report=1 asks for a
                           status report)
  link HEX HEX ...      -> text (UTF-8 hex), reference, and the part numbers after joining
Text travels as UTF-8 hex; errors answer "ERROR <reason>".
"""
import binascii
import sys

import gammu

BASE = {
    'Folder': 1, 'Location': 0, 'Memory': '', 'InboxFolder': 0, 'Name': '', 'State': 'UnSent',
    'Class': -1, 'DeliveryStatus': 0, 'ReplyViaSameSMSC': 0, 'MessageReference': 0,
    'ReplaceMessage': 0, 'RejectDuplicates': 0, 'Length': 0,
}


def as_str(text):
    if isinstance(text, bytes):
        return text.decode('cp1252', errors='replace')
    return text or ''


def text_hex(text):
    text = as_str(text)
    return binascii.hexlify(text.rstrip('\x00').encode('utf-8')).decode().upper() or '-'


def fields(sms):
    udh = sms['UDH']
    return '\t'.join(str(v) for v in [
        sms['Type'], sms['Number'] or '-', sms['SMSC']['Number'] or '-', text_hex(sms['Text']),
        sms['Coding'], binascii.hexlify(udh['Text']).decode().upper() or '-',
        sms['MessageReference'], sms['SMSC']['Validity'], sms['Length'],
    ])


def decode(hexpdu):
    return gammu.DecodePDU(binascii.unhexlify(hexpdu))


def encode(args):
    values = dict(arg.split('=', 1) for arg in args)
    sms = dict(BASE)
    sms['Type'] = 'Submit'
    sms['Number'] = values.get('number', '')
    sms['SMSC'] = {'Location': 0, 'Number': values.get('smsc', ''), 'Format': 'Text',
                   'Validity': values.get('validity', 'NA')}
    coding = values.get('coding', 'Default_No_Compression')
    raw = binascii.unhexlify(values.get('text', ''))
    sms['Text'] = raw if coding == '8bit' else raw.decode('utf-8')
    sms['Coding'] = coding
    if 'udh' in values:
        sms['UDH'] = {'Type': 'UserUDH', 'Text': binascii.unhexlify(values['udh'])}
    sms['RejectDuplicates'] = int(values.get('reject', '0'))
    sms['ReplyViaSameSMSC'] = int(values.get('replypath', '0'))
    sms['MessageReference'] = int(values.get('reference', '0'))
    if values.get('report') == '1':
        sms['Type'] = 'Status_Report'  # the oracle's way of asking for a status report
    return binascii.hexlify(gammu.EncodePDU(sms)).decode().upper()


def link(pdus):
    parts = [decode(p) for p in pdus]
    linked = gammu.LinkSMS([[p] for p in parts])
    if len(linked) != 1:
        return 'ERROR %d groups' % len(linked)
    group = linked[0]
    info = gammu.DecodeSMS(group)
    if info is None:
        text = ''.join(as_str(p['Text']) for p in group)
    else:
        text = ''.join(as_str(e['Buffer']) for e in info['Entries'])
    numbers = ','.join(str(p['UDH']['PartNumber']) for p in group)
    return '%s\t%s\t%s' % (text_hex(text), group[0]['UDH']['ID8bit'], numbers)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == 'decode':
                answer = fields(decode(words[1]))
            elif words[0] == 'encode':
                answer = encode(words[1:])
            elif words[0] == 'link':
                answer = link(words[1:])
            else:
                answer = 'ERROR unknown command'
        except Exception as error:  # the oracle's refusal is an answer too
            answer = 'ERROR %s' % str(error).replace('\n', ' ')
        print(answer, flush=True)


main()
