# Checks that LIBRARY's dynamic symbol table defines exactly the PC/SC names:
# pcsc-lite's own and the bridge's A and W table. Run with cmake -P.
set(expected
  SCardBeginTransaction SCardCancel SCardConnect SCardControl SCardDisconnect SCardEndTransaction
  SCardEstablishContext SCardFreeMemory SCardGetAttrib SCardGetStatusChange SCardIsValidContext
  SCardListReaderGroups SCardListReaders SCardReconnect SCardReleaseContext SCardSetAttrib SCardStatus
  SCardTransmit g_rgSCardRawPci g_rgSCardT0Pci g_rgSCardT1Pci pcsc_stringify_error
  SCardListReadersA SCardListReadersW SCardConnectA SCardConnectW SCardStatusA SCardGetStatusChangeA
  SCardGetStatusChangeW SCardGetDllVersion SCardGetProviderIdA SCardListReaderGroupsA SCardListReaderGroupsW
  SCardListCardsA SCardListCardsW SCardListInterfacesA SCardLocateCardsA SCardLocateCardsW
  SCardGetCardTypeProviderNameW)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(defined)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND defined ${name})
endforeach()
list(SORT defined)
list(SORT expected)
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "exported:\n${defined}\nexpected:\n${expected}")
endif()
