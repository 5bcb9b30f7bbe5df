# The device access layer's transports and the family code that speaks over
# them: the FTDI bindings (D2XX, D3XX) and the USB host, the SPI flash core,
# firmware packages, each family's configuration bus and status read-out, and
# the Osprey's controller link and probe utilities. Tests run the bindings against the
# simulated libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)

quarvel_library(hw_access
  SOURCES transports/ftdi/ft_status.cpp transports/ftdi/d3xx.cpp transports/ftdi/d2xx.cpp transports/ftdi/clock.cpp
          spiflash/flash.cpp firmware/package.cpp
          egret/status_word.cpp egret/flash_bus.cpp heron/flash_bus.cpp plover/flash_bus.cpp
          osprey/probe_utils.cpp
          transports/usb/usb_host.cpp transports/usb/libusb_host.cpp osprey/controller_usb.cpp
          osprey/errors.cpp osprey/models.cpp osprey/frame.cpp osprey/status_frame.cpp osprey/link_shared.cpp
          osprey/config_link.cpp osprey/interface_owner.cpp transports/usb/usb_host_library.cpp
  DEPS quarvel_json quarvel_core quarvel_platform fmt::fmt PkgConfig::LIBUSB)

set(sim_lib ${QUARVEL_SIM_FTDI_LIBS})
set(sim_dir ${QUARVEL_SIM_FTDI_DIR})
set(sim_defs QUARVEL_SIM_LIB_DIR="${sim_lib}" QUARVEL_SIM_DLL_DIR="${sim_dir}")

# A test of the bindings: CTest points the library variables at the
# simulated libraries. SIM_LIBS names the simulated libraries the test loads
# when it needs only some (default: all of them).
function(quarvel_sim_test name)
  cmake_parse_arguments(A "CONCURRENCY" "" "SOURCES;DEPS;SIM_LIBS" ${ARGN})
  if(NOT A_SIM_LIBS)
    set(A_SIM_LIBS sim_ftdi)
  endif()
  set(labels unit)
  if(A_CONCURRENCY)
    set(labels concurrency)
    add_dependencies(concurrency_tests ${name})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${sim_defs})
  add_dependencies(${name} ${A_SIM_LIBS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${labels}
    ENVIRONMENT "QUARVEL_FTD3XX_LIB=${sim_lib}/libquarvel_ftd3xx_sim.so"
    ENVIRONMENT_MODIFICATION "QUARVEL_FTD2XX_LIB=set:${sim_lib}/libquarvel_ftd2xx_sim.so")
endfunction()

quarvel_sim_test(hw_ftdi_threads_test CONCURRENCY
  SOURCES transports/ftdi/books_threads_test.cpp
  DEPS quarvel_hw_access
  SIM_LIBS sim_ftd3xx sim_ftd2xx)

quarvel_sim_test(hw_ftdi_test
  SOURCES transports/ftdi/d3xx_test.cpp transports/ftdi/d2xx_test.cpp egret/status_word_test.cpp
          egret/flash_bus_test.cpp heron/flash_bus_test.cpp
  DEPS quarvel_hw_access)

# The flash logic against a flash model behind the Plover link's interface.
quarvel_test(hw_spiflash_test
  SOURCES spiflash/flash_test.cpp ${PROJECT_SOURCE_DIR}/sim/ftdi/spi_flash_model.cpp
  DEPS quarvel_hw_access)
target_compile_options(hw_spiflash_test PRIVATE -Wno-missing-field-initializers)

quarvel_test(hw_firmware_test SOURCES firmware/package_test.cpp DEPS quarvel_hw_access)
quarvel_test(hw_osprey_utils_test SOURCES osprey/probe_utils_test.cpp osprey/controller_usb_test.cpp
             DEPS quarvel_hw_access quarvel_sim_usb)
target_compile_options(hw_osprey_utils_test PRIVATE -Wno-missing-field-initializers)
# The configuration link: its frames, status frames and requests against the
# simulated controller.
quarvel_test(hw_osprey_link_test
  SOURCES osprey/frame_test.cpp osprey/status_frame_test.cpp osprey/config_link_test.cpp
  DEPS quarvel_hw_access quarvel_sim_usb)
target_compile_options(hw_osprey_link_test PRIVATE -Wno-missing-field-initializers)
quarvel_test(hw_osprey_usb_threads_test CONCURRENCY SOURCES osprey/controller_usb_threads_test.cpp
             DEPS quarvel_hw_access quarvel_sim_usb)
target_compile_options(hw_osprey_usb_threads_test PRIVATE -Wno-missing-field-initializers)
