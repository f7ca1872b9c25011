/* How the shipped Windows DLLs are laid out: five sections instead of the linker's eight, because in a file
   aligned to 512 bytes (the least Windows 98 loads) every section costs up to 511 bytes of padding.

   The linker finds the export, import and resource directories by the names of the sections that hold
   them, so those names stay, each directory first in its section:
   .text    code (read-only, executable)
   .edata   the export directory, then the read-only data (read-only)
   .idata   the import directory, its tables, then the data and the zero-initialised data (writable: the
            loader fills the import address table, the host writes into the records)
   .rsrc    resources
   .reloc   base relocations
   No C runtime sections: the DLLs have no start-up code, no constructors and no thread-local storage. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes end the list of imported DLLs. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
